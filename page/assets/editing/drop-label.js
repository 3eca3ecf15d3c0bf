// What the drop line says: the level the dragged item would get, compared with
// the level it has now, or why it cannot be dropped there.

/**
 * @param {{depth: number, error: string|null}} target from resolveDropTarget
 * @param {number} currentDepth the dragged item's depth before the move
 */
export function dropLabel(target, currentDepth) {
  if (target.error) return target.error;
  const word = target.depth < currentDepth ? '昇格' : target.depth > currentDepth ? '子へ' : '同階層へ';
  return `${target.depth}階層 · ${word}`;
}
