// Starting a dremo-server and Debian's Chromium on this machine: what the
// browser tests and the browser benchmarks share.
import { execFileSync } from 'node:child_process';

export async function wait_for_health(url, child) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`dremo-server exited with ${child.exitCode}`);
    try {
      const res = await fetch(`${url}api/health`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('dremo-server did not answer /api/health in 20 s');
}

export function chromium_path() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium not found on PATH; run scripts/setup.sh');
  }
}
