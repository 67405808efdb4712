// The sign-in accounts, one per person who uses the program, and the people
// who have none yet.
import { useState } from 'react';
import { Card, LoadingNote } from '../../components/notes.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { role_text } from '../../lib/perms.js';
import { use_session } from '../../lib/session.js';
import { AccountForm } from './account-form.jsx';

const is_on = (v) => v === true || v === 1;

export function people_without_account(people, accounts) {
  const names = new Set(accounts.map((a) => a.display_name));
  return people.filter((p) => p.active !== false && p.active !== 0 && !names.has(p.name));
}

function locked_now(account) {
  if (!account.locked_until) return false;
  const until = Date.parse(account.locked_until);
  return Number.isFinite(until) && until > Date.now();
}

export function AccountsCard() {
  const { user } = use_session();
  const accounts = use_load(() => api_get('/api/users'));
  const people = use_load(() => api_get('/api/people'));
  const [editing, set_editing] = useState(null);
  const list = Array.isArray(accounts.data) ? accounts.data : null;
  const without = list && Array.isArray(people.data) ? people_without_account(people.data, list) : [];

  return (
    <Card title="حسابات الدخول">
      <p className="muted small">لكل من يستعمل البرنامج حساب باسمه، فيُعرف من سجّل كل عملية.</p>
      {list && !accounts.error ? (
        <table className="accounts-list">
          <tbody>
            {list.map((a) => (
              <tr key={a.id} className={is_on(a.active) ? undefined : 'stopped'}>
                <td>
                  {a.display_name}{' '}
                  <bdi className="muted" dir="ltr">
                    ({a.username})
                  </bdi>
                </td>
                <td>
                  {role_text(a.role)}
                  {locked_now(a) ? <span className="badge badge-red lock-badge">مقفل</span> : null}
                  {is_on(a.must_change_password) ? <span className="muted small"> (لم يغيّر كلمة المرور بعد)</span> : null}
                </td>
                <td className="row-action">
                  <button type="button" className="small" onClick={() => set_editing({ account: a })}>
                    {a.id === user.id ? 'تعديل (أنت)' : 'تعديل'}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <LoadingNote error={accounts.error} />
      )}
      {list && without.length > 0 ? (
        <div className="suggest-accounts">
          <p className="muted small">أشخاص بلا حساب دخول:</p>
          <div className="actions">
            {without.map((p) => (
              <button
                key={p.id}
                type="button"
                className="small"
                onClick={() => set_editing({ prefill: { display_name: p.name, username: '', role: 'employee' } })}
              >
                {`+ حساب لـ${p.name}`}
              </button>
            ))}
          </div>
        </div>
      ) : null}
      <button type="button" className="ghost" onClick={() => set_editing({})}>
        + حساب جديد
      </button>
      {editing ? <AccountForm account={editing.account} prefill={editing.prefill} onClose={() => set_editing(null)} /> : null}
    </Card>
  );
}
