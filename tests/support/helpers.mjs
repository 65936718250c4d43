// Helpers the Node test suites share (the page tests under ui/tests and the desktop end-to-end
// tests under app/tests/e2e): a free loopback port and a private scratch folder.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// A TCP port on 127.0.0.1 that was free a moment ago.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A fresh folder under the system's temporary folder whose name starts with `prefix`; removing it
// is the caller's part.
export function scratchDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}
