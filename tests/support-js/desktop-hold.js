// One virtual desktop for a Node test file, from scripts/desktop-hold.sh (the
// launcher every stage uses). Closing the launcher's input stops the desktop,
// so it also ends when the test process dies.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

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
  const deadline = Date.now() + timeoutMs;
  while (!announced.includes('READY\n')) {
    if (holder.exitCode !== null || Date.now() > deadline) {
      await stop();
      throw new Error(holder.exitCode !== null
        ? `desktop-hold.sh exited with ${holder.exitCode}: ${errors}`
        : `the virtual desktop did not start within ${timeoutMs} ms: ${errors}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const vars = Object.fromEntries(announced.split('\n').filter((line) => line.includes('='))
    .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
  return { vars, stop };
}
