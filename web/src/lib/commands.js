// Wrappers of the shell's page commands. In a plain browser each does the
// nearest thing the browser can (print, download) or answers without a call.
import { api_post } from './api.js';
import { desktop_mode, invoke_command } from './bridge.js';
import { RequestError } from './request-error.js';
import { session_token } from './session-token.js';

function as_request_error(e) {
  return new RequestError(typeof e === 'string' ? e : (e?.message ?? String(e)), 0);
}

export async function get_device_name() {
  if (!desktop_mode) return 'browser';
  try {
    const name = await invoke_command('device_name');
    return typeof name === 'string' && name ? name : 'desktop';
  } catch {
    return 'desktop';
  }
}

export async function cmd_check_update() {
  if (!desktop_mode) return null;
  return invoke_command('check_update');
}

export function cmd_install_update() {
  return invoke_command('install_update', { token: session_token() });
}

export function cmd_get_settings() {
  return invoke_command('get_settings');
}

export function cmd_save_settings(settings) {
  return invoke_command('save_settings', { settings });
}

function mark_exported() {
  api_post('/api/reminders/export', {}).catch(() => {});
}

// Saves the current page as an A4 PDF (desktop) or opens the print dialog
// (browser). Gives the saved path, null when cancelled, or "printed".
export async function save_page_pdf(name) {
  if (desktop_mode) {
    let path;
    try {
      path = await invoke_command('save_pdf', { name });
    } catch (e) {
      throw as_request_error(e);
    }
    if (path) mark_exported();
    return path || null;
  }
  const old_title = document.title;
  document.title = name;
  try {
    window.print();
  } finally {
    document.title = old_title;
  }
  mark_exported();
  return 'printed';
}

// Saves a fresh backup copy: where the user chooses (desktop), or as a
// download (browser). Gives the path or file name, null when cancelled.
export async function save_backup_copy() {
  if (desktop_mode) {
    try {
      return await invoke_command('save_backup', { token: session_token() });
    } catch (e) {
      throw as_request_error(e);
    }
  }
  const made = await api_post('/api/admin/backups');
  const file = made?.file;
  let res;
  try {
    res = await fetch(`/api/admin/backups/${encodeURIComponent(file)}`, {
      headers: { authorization: `Bearer ${session_token()}` },
    });
  } catch {
    throw new RequestError('لا يوجد اتصال بالخادم', 0);
  }
  if (!res.ok) throw new RequestError(`خطأ ${res.status}`, res.status);
  const url = URL.createObjectURL(await res.blob());
  const link = document.createElement('a');
  link.href = url;
  link.download = file;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  return file;
}
