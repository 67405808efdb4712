// The session token: one value shared by every call, mirrored in session
// storage so a reload keeps the sign-in and closing the window ends it.

const kKey = 'dremo_token';

function read_stored() {
  try {
    return globalThis.sessionStorage?.getItem(kKey) ?? '';
  } catch {
    return '';
  }
}

let token = read_stored();

export function session_token() {
  return token;
}

export function set_session_token(value) {
  token = value || '';
  try {
    if (token) sessionStorage.setItem(kKey, token);
    else sessionStorage.removeItem(kKey);
  } catch {
    // Storage refused (private mode): the token still lives in memory.
  }
}
