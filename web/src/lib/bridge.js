// The desktop program's page-command bridge. The shell registers a script
// message handler named "dremo" that answers every message {cmd, args} with
// the command's result, or rejects with the shell's error text. Whether it is
// there is decided once, when the script starts.

function find_bridge() {
  const handler = globalThis.window?.webkit?.messageHandlers?.dremo;
  return handler && typeof handler.postMessage === 'function' ? handler : null;
}

const bridge = find_bridge();

export const desktop_mode = bridge !== null;

// Runs one page command of the shell. Rejects with the shell's error text.
export function invoke_command(cmd, args = {}) {
  if (!bridge) return Promise.reject('لا يوجد اتصال بالخادم');
  try {
    return Promise.resolve(bridge.postMessage({ cmd, args }));
  } catch (e) {
    return Promise.reject(e);
  }
}
