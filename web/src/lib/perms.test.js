import { describe, expect, it } from 'vitest';
import { role_text, user_can, user_can_request } from './perms.js';

const admin = { role: 'admin', perms: [] };
const clerk = { role: 'employee', perms: ['write'] };
const supervisor = { role: 'supervisor', perms: ['write', 'debts.adjust', 'sales.return'] };
const viewer = { role: 'viewer', perms: [] };
const no_list = { role: 'employee' };

describe('Perms.user_can', () => {
  it.each([
    [admin, 'system', true],
    [admin, 'anything.else', true],
    [clerk, 'write', true],
    [clerk, 'debts.void', false],
    [supervisor, 'debts.adjust', true],
    [viewer, 'write', false],
    [no_list, 'write', false],
    [null, 'write', false],
  ])('%j may %s: %s', (user, perm, allowed) => {
    expect(user_can(user, perm)).toBe(allowed);
  });
});

describe('Perms.user_can_request', () => {
  it.each([
    [clerk, 'sales.return', true],
    [clerk, 'debts.void', true],
    [clerk, 'debts.adjust', true],
    [clerk, 'users.manage', false],
    [clerk, 'backups', false],
    [viewer, 'sales.return', false],
    [supervisor, 'debts.adjust', true],
    [admin, 'system', true],
  ])('%j offered %s: %s', (user, perm, offered) => {
    expect(user_can_request(user, perm)).toBe(offered);
  });
});

describe('Perms.role_text', () => {
  it.each([
    ['admin', 'مدير'],
    ['supervisor', 'مشرف'],
    ['employee', 'موظف'],
    ['viewer', 'مشاهد'],
    ['owner', 'owner'],
  ])('%s reads %s', (role, text) => {
    expect(role_text(role)).toBe(text);
  });
});
