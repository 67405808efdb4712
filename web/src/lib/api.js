// The one client of the server. It carries the session token, idempotency
// keys and approvals, signs out on 401 and, on a 403 that names a permission,
// asks for a manager's approval and repeats the request once with it.
import { desktop_mode, invoke_command } from './bridge.js';
import { RequestError } from './request-error.js';
import { session_token } from './session-token.js';

const kNoConnection = 'لا يوجد اتصال بالخادم';

let on_unauthorized = null;
let ask_approval = null;

export function set_unauthorized_handler(handler) {
  on_unauthorized = handler || null;
}

export function set_approval_handler(handler) {
  ask_approval = handler || null;
}

// Sends one request and gives {status, body}; rejects with a RequestError of
// status 0 when no answer came.
async function send_desktop(method, path, body, key, approval) {
  try {
    const reply = await invoke_command('api', {
      method,
      path,
      body: body === undefined ? null : body,
      token: session_token(),
      idempotencyKey: key || null,
      approval: approval || null,
    });
    return { status: Number(reply?.status) || 0, body: reply?.body ?? null };
  } catch (e) {
    const text = typeof e === 'string' && e ? e : kNoConnection;
    throw new RequestError(text, 0);
  }
}

async function send_browser(method, path, body, key, approval) {
  const headers = { 'content-type': 'application/json' };
  const token = session_token();
  if (token) headers.authorization = `Bearer ${token}`;
  if (key) headers['idempotency-key'] = key;
  if (approval) headers['x-approval'] = approval;
  let res;
  let text;
  try {
    res = await fetch(path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    text = await res.text();
  } catch {
    throw new RequestError(kNoConnection, 0);
  }
  let parsed = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = null;
  }
  return { status: res.status, body: parsed };
}

export async function api_request(method, path, body, key, approval) {
  const send = desktop_mode ? send_desktop : send_browser;
  const { status, body: answer } = await send(method, path, body, key, approval);
  if (status !== 0 && status < 400) return answer;

  if (status === 401 && on_unauthorized) on_unauthorized();
  const message = typeof answer?.error === 'string' ? answer.error : '';
  const perm = typeof answer?.perm === 'string' ? answer.perm : '';
  if (status === 403 && perm && ask_approval && !approval) {
    const token = await ask_approval(perm, message);
    if (token) return api_request(method, path, body, key, token);
  }
  throw new RequestError(message || `خطأ ${status}`, status);
}

export function api_get(path) {
  return api_request('GET', path);
}

export function api_post(path, body, key) {
  return api_request('POST', path, body === undefined ? {} : body, key);
}

export function api_put(path, body) {
  return api_request('PUT', path, body);
}
