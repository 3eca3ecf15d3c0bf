// One virtual desktop for a Node test file, from scripts/desktop-hold.sh (the
// launcher every stage uses). Closing the launcher's input stops the desktop,
// so it also ends when the test process dies.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './wait.js';

const launcher = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../scripts/desktop-hold.sh');

/**
 * Resolves, once the window manager runs, to `{ vars, stop }`: the variables
 * the desktop announces (DISPLAY, ...) and a function that ends it. A start
 * that fails stops what it began before rejecting.
 */
export async function holdDesktop({ wm = 'openbox', size = '1280x1024', timeoutMs = 60000 } = {}) {
  const holder = spawn(launcher, [wm, size], { stdio: ['pipe', 'pipe', 'pipe'] });
  let announced = '';
  let errors = '';
  holder.stdout.on('data', (chunk) => { announced += chunk; });
  holder.stderr.on('data', (chunk) => { errors += chunk; });
  const ended = new Promise((resolve) => holder.once('exit', resolve));
  const stop = async () => {
    if (holder.exitCode === null && holder.signalCode === null) {
      holder.stdin.end();
      await ended;
    }
  };
  // The wait ends as soon as the launcher does: a probe that threw would only
  // be retried until the time ran out.
  let outcome;
  try {
    outcome = await waitFor('the virtual desktop to start', () =>
      (holder.exitCode !== null ? 'exited' : announced.includes('READY\n') && 'ready'), { timeoutMs });
  } catch (error) {
    await stop();
    error.message += `: ${errors}`;
    throw error;
  }
  if (outcome === 'exited') throw new Error(`desktop-hold.sh exited with ${holder.exitCode}: ${errors}`);
  return { vars: assignments(announced), stop };
}

/** The NAME=value lines of a script's output, as an object. */
export function assignments(text) {
  return Object.fromEntries(text.split('\n').filter((line) => line.includes('='))
    .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
}
