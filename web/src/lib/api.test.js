import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api_get, api_post, api_put, api_request, set_approval_handler, set_unauthorized_handler } from './api.js';
import { RequestError } from './request-error.js';
import { set_session_token } from './session-token.js';

// A test transport: answers each request from a script and records what was sent.
function transport(...answers) {
  const sent = [];
  const fetch = vi.fn(async (path, init) => {
    sent.push({ path, method: init.method, headers: { ...init.headers }, body: init.body });
    const next = answers.shift();
    if (next instanceof Error) throw next;
    const { status = 200, body = null, raw } = next ?? {};
    const text = raw ?? (body === null ? '' : JSON.stringify(body));
    return { status, text: async () => text };
  });
  vi.stubGlobal('fetch', fetch);
  return sent;
}

const refused = { status: 403, body: { error: 'يحتاج موافقة المدير', perm: 'debts.void' } };

beforeEach(() => set_session_token('tok-1'));
afterEach(() => {
  vi.unstubAllGlobals();
  set_unauthorized_handler(null);
  set_approval_handler(null);
  set_session_token('');
});

describe('ApiClient.browser requests', () => {
  it('sends GET with the JSON content type and the token, without a body', async () => {
    const sent = transport({ body: { ok: true } });
    expect(await api_get('/api/me')).toEqual({ ok: true });
    expect(sent).toEqual([
      {
        path: '/api/me',
        method: 'GET',
        headers: { 'content-type': 'application/json', authorization: 'Bearer tok-1' },
        body: undefined,
      },
    ]);
  });

  it('sends POST without a body as an empty JSON object, with its key', async () => {
    const sent = transport({ body: {} });
    await api_post('/api/approvals', undefined, 'k'.repeat(32));
    expect(sent[0].body).toBe('{}');
    expect(sent[0].headers['idempotency-key']).toBe('k'.repeat(32));
    expect(sent[0].headers['x-approval']).toBeUndefined();
  });

  it('sends no authorization header when signed out and no key on PUT', async () => {
    set_session_token('');
    const sent = transport({ body: {} });
    await api_put('/api/shop', { shop_name: 'x' });
    expect(sent[0].headers).toEqual({ 'content-type': 'application/json' });
    expect(sent[0].body).toBe('{"shop_name":"x"}');
  });

  it('takes the token when the call is made', async () => {
    const sent = transport({ body: { ok: true } });
    const call = api_post('/api/logout');
    set_session_token('');
    await call;
    expect(sent[0].headers.authorization).toBe('Bearer tok-1');
  });

  it.each([
    ['204 without a body', { status: 204 }],
    ['200 with text that is not JSON', { status: 200, raw: 'hello' }],
  ])('succeeds with null on %s', async (_, answer) => {
    transport(answer);
    expect(await api_get('/api/x')).toBeNull();
  });
});

describe('ApiClient.failures', () => {
  it.each([
    ['a 500 without error text', { status: 500, body: { detail: 'x' } }, 'خطأ 500', 500],
    ['a 500 that is not JSON', { status: 500, raw: '<html>' }, 'خطأ 500', 500],
    ['a 422 with its message', { status: 422, body: { error: 'المبلغ يجب أن يكون أكبر من صفر' } }, 'المبلغ يجب أن يكون أكبر من صفر', 422],
    ['a 403 without perm', { status: 403, body: { error: 'ليست لديك صلاحية لهذه العملية؛ اطلب من المدير' } }, 'ليست لديك صلاحية لهذه العملية؛ اطلب من المدير', 403],
    ['no answer at all', new TypeError('Failed to fetch'), 'لا يوجد اتصال بالخادم', 0],
  ])('%s fails with its message and status', async (_, answer, message, status) => {
    const ask = vi.fn();
    set_approval_handler(ask);
    transport(answer);
    const err = await api_get('/api/x').catch((e) => e);
    expect(err).toBeInstanceOf(RequestError);
    expect(err.message).toBe(message);
    expect(err.status).toBe(status);
    expect(ask).not.toHaveBeenCalled();
  });

  it('calls the unauthorized handler on 401 and still fails', async () => {
    const signed_out = vi.fn();
    set_unauthorized_handler(signed_out);
    transport({ status: 401, body: { error: 'انتهت الجلسة، سجّل الدخول من جديد' } });
    const err = await api_get('/api/me').catch((e) => e);
    expect(signed_out).toHaveBeenCalledTimes(1);
    expect(err.status).toBe(401);
    expect(err.message).toBe('انتهت الجلسة، سجّل الدخول من جديد');
  });
});

describe('ApiClient.approval', () => {
  it('asks once and repeats exactly once with x-approval and the same key', async () => {
    const ask = vi.fn(async () => 'approval-token');
    set_approval_handler(ask);
    const sent = transport(refused, { body: { ok: true } });
    const answer = await api_request('POST', '/api/debts/3/cancel', { reason: 'خطأ' }, 'key-1');
    expect(answer).toEqual({ ok: true });
    expect(ask).toHaveBeenCalledWith('debts.void', 'يحتاج موافقة المدير');
    expect(sent).toHaveLength(2);
    expect(sent[0].headers['x-approval']).toBeUndefined();
    expect(sent[1].headers['x-approval']).toBe('approval-token');
    expect(sent.map((s) => s.headers['idempotency-key'])).toEqual(['key-1', 'key-1']);
    expect(sent[1].body).toBe(sent[0].body);
  });

  it('does not ask again when the repeated request is refused too', async () => {
    const ask = vi.fn(async () => 'approval-token');
    set_approval_handler(ask);
    const sent = transport(refused, refused);
    const err = await api_request('POST', '/api/debts/3/cancel', {}, 'key-1').catch((e) => e);
    expect(ask).toHaveBeenCalledTimes(1);
    expect(sent).toHaveLength(2);
    expect(err.status).toBe(403);
    expect(err.message).toBe('يحتاج موافقة المدير');
  });

  it('fails with the refusal when the manager gives nothing', async () => {
    set_approval_handler(async () => null);
    const sent = transport(refused);
    const err = await api_post('/api/debts/3/cancel', {}).catch((e) => e);
    expect(sent).toHaveLength(1);
    expect(err.message).toBe('يحتاج موافقة المدير');
  });

  it('fails at once when no approval host is mounted', async () => {
    const sent = transport(refused);
    const err = await api_post('/api/debts/3/cancel', {}).catch((e) => e);
    expect(sent).toHaveLength(1);
    expect(err.status).toBe(403);
  });

  it('does not ask when the first request already carried an approval', async () => {
    const ask = vi.fn(async () => 'again');
    set_approval_handler(ask);
    transport(refused);
    await api_request('POST', '/api/x', {}, null, 'given').catch(() => {});
    expect(ask).not.toHaveBeenCalled();
  });
});
