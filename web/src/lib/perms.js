// Permission checks and role labels. The server decides; these only choose
// what the screens offer.
import { approvable_perms, role_options } from './lists.js';

export function user_can(user, perm) {
  if (!user) return false;
  if (user.role === 'admin') return true;
  return Array.isArray(user.perms) && user.perms.includes(perm);
}

// The action is offered when the user holds it, or may ask a manager for it.
export function user_can_request(user, perm) {
  return user_can(user, perm) || (approvable_perms.includes(perm) && user_can(user, 'write'));
}

export function role_text(role) {
  return role_options.find((r) => r.value === role)?.label ?? role;
}
