// The client inside the desktop program: every call goes through the bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

let bridge;

async function load() {
  vi.resetModules();
  return {
    api: await import('./api.js'),
    commands: await import('./commands.js'),
    token: await import('./session-token.js'),
  };
}

beforeEach(() => {
  bridge = { postMessage: vi.fn() };
  window.webkit = { messageHandlers: { dremo: bridge } };
  vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new Error('no direct connection'))));
});
afterEach(() => {
  delete window.webkit;
  vi.unstubAllGlobals();
});

describe('ApiClient.desktop', () => {
  it('sends the request as the api command with token, key and approval', async () => {
    const { api, token } = await load();
    token.set_session_token('tok-9');
    bridge.postMessage.mockResolvedValueOnce({ status: 200, body: { id: 4 } });
    expect(await api.api_request('POST', '/api/sales/invoice', { lines: [] }, 'key-2')).toEqual({ id: 4 });
    expect(bridge.postMessage).toHaveBeenCalledWith({
      cmd: 'api',
      args: {
        method: 'POST',
        path: '/api/sales/invoice',
        body: { lines: [] },
        token: 'tok-9',
        idempotencyKey: 'key-2',
        approval: null,
      },
    });
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ['the shell text', 'خطأ في الاتصال: refused', 'خطأ في الاتصال: refused'],
    ['no text', undefined, 'لا يوجد اتصال بالخادم'],
  ])('a rejected call with %s fails with status 0', async (_, rejection, message) => {
    const { api } = await load();
    bridge.postMessage.mockRejectedValueOnce(rejection);
    const err = await api.api_get('/api/health').catch((e) => e);
    expect(err.message).toBe(message);
    expect(err.status).toBe(0);
  });

  it('repeats an approved request through the bridge with the same key', async () => {
    const { api } = await load();
    api.set_approval_handler(async () => 'appr');
    bridge.postMessage
      .mockResolvedValueOnce({ status: 403, body: { error: 'x', perm: 'sales.return' } })
      .mockResolvedValueOnce({ status: 200, body: { ok: true } });
    await api.api_request('POST', '/api/sales/1/returns', {}, 'key-3');
    const calls = bridge.postMessage.mock.calls.map(([m]) => [m.args.idempotencyKey, m.args.approval]);
    expect(calls).toEqual([['key-3', null], ['key-3', 'appr']]);
  });
});

describe('ShellCommands.desktop', () => {
  it('reads the device name, and says "desktop" when the command fails', async () => {
    const { commands } = await load();
    bridge.postMessage.mockResolvedValueOnce('SHOP-PC');
    expect(await commands.get_device_name()).toBe('SHOP-PC');
    bridge.postMessage.mockRejectedValueOnce('boom');
    expect(await commands.get_device_name()).toBe('desktop');
  });

  it('marks the export reminder only after a saved PDF', async () => {
    const { commands } = await load();
    bridge.postMessage.mockImplementation(async ({ cmd }) => (cmd === 'save_pdf' ? null : { status: 200, body: {} }));
    expect(await commands.save_page_pdf('a - b - c')).toBeNull();
    expect(bridge.postMessage.mock.calls.map(([m]) => m.cmd)).toEqual(['save_pdf']);

    bridge.postMessage.mockImplementation(async ({ cmd }) =>
      cmd === 'save_pdf' ? '/home/u/Documents/a.pdf' : { status: 200, body: {} });
    expect(await commands.save_page_pdf('a - b - c')).toBe('/home/u/Documents/a.pdf');
    const export_call = bridge.postMessage.mock.calls.at(-1)[0];
    expect(export_call.args.path).toBe('/api/reminders/export');
  });

  it('turns a failed PDF save into a RequestError of status 0', async () => {
    const { commands } = await load();
    bridge.postMessage.mockRejectedValueOnce('الملف مفتوح في برنامج آخر');
    const err = await commands.save_page_pdf('x').catch((e) => e);
    expect([err.message, err.status]).toEqual(['الملف مفتوح في برنامج آخر', 0]);
  });

  it('passes the session token to install_update and save_backup', async () => {
    const { commands, token } = await load();
    token.set_session_token('tok-5');
    bridge.postMessage.mockResolvedValue(null);
    await commands.cmd_install_update();
    await commands.save_backup_copy();
    expect(bridge.postMessage.mock.calls.map(([m]) => m)).toEqual([
      { cmd: 'install_update', args: { token: 'tok-5' } },
      { cmd: 'save_backup', args: { token: 'tok-5' } },
    ]);
  });
});

describe('ShellCommands.browser', () => {
  it('answers without a call outside the shell', async () => {
    delete window.webkit;
    const { commands } = await load();
    expect(await commands.get_device_name()).toBe('browser');
    expect(await commands.cmd_check_update()).toBeNull();
  });
});
