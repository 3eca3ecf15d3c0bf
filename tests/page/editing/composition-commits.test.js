import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { CompositionCommits } from '../../../page/assets/editing/composition-commits.js';

// Event sequences as WebKitGTK 2.50 reports them with ibus + mozc (logged on a
// bare text area): 'start' and 'end' are compositionstart and compositionend,
// [inputType, data] a beforeinput. Returns the text's changes that are let
// through, in order, the repeats left out.
function play(events) {
  const commits = new CompositionCommits();
  const kept = [];
  for (const event of events) {
    if (event === 'start') commits.start();
    else if (event[0] === 'end') commits.end(event[1]);
    else if (!commits.isRepeat(...event)) kept.push(event.filter((part) => part !== null).join(' '));
  }
  return kept;
}

const composed = (preedit, committed) => ['start', ['insertCompositionText', preedit], ['deleteCompositionText', null],
  ['insertFromComposition', committed], ['end', committed]];
// The engine commits without a composition (mozc's full-width space).
const direct = (text) => [['insertFromComposition', text], ['end', text]];
// What the focus leaving adds after a composition's own commit.
const repeated = (text) => [['insertFromComposition', text], ['end', text]];

describe('one composition commits once', () => {
  const cases = [
    ['the focus leaves during a pre-edit: its second commit is dropped',
      [...composed('にほん', '日本'), ...composed('かいぎ', 'かいぎ'), ...repeated('かいぎ')],
      ['insertCompositionText にほん', 'deleteCompositionText', 'insertFromComposition 日本',
        'insertCompositionText かいぎ', 'deleteCompositionText', 'insertFromComposition かいぎ']],
    ['the focus leaves during a conversion: the same',
      [...composed('会議', '会議'), ...repeated('会議')],
      ['insertCompositionText 会議', 'deleteCompositionText', 'insertFromComposition 会議']],
    ['direct commits of the same text are all kept',
      [...direct('　'), ...direct('　')],
      ['insertFromComposition 　', 'insertFromComposition 　']],
    ['a direct commit after a composition is kept',
      [...composed('か', 'か'), ...direct('　'), ...direct('　')],
      ['insertCompositionText か', 'deleteCompositionText', 'insertFromComposition か', 'insertFromComposition 　', 'insertFromComposition 　']],
    ['the same text composed twice is kept twice',
      [...composed('か', 'か'), ...composed('か', 'か')],
      ['insertCompositionText か', 'deleteCompositionText', 'insertFromComposition か',
        'insertCompositionText か', 'deleteCompositionText', 'insertFromComposition か']],
    ['any other input in between ends the watch',
      [...composed('か', 'か'), ['insertText', 'a'], ...direct('か')],
      ['insertCompositionText か', 'deleteCompositionText', 'insertFromComposition か', 'insertText a', 'insertFromComposition か']],
    ['a cancelled composition commits nothing to repeat',
      ['start', ['insertCompositionText', 'か'], ['deleteCompositionText', null], ['end', ''], ['insertFromComposition', '']],
      ['insertCompositionText か', 'deleteCompositionText', 'insertFromComposition ']],
  ];
  for (const [name, events, kept] of cases) {
    it(name, () => assert.deepEqual(play(events), kept));
  }
});
