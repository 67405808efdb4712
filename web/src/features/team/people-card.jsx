// The shop's people: who gives the goods, receives the money and takes cash.
// A person who leaves is stopped, so old records keep the name.
import { useState } from 'react';
import { FormError } from '../../components/form-error.jsx';
import { Card, LoadingNote } from '../../components/notes.jsx';
import { use_action } from '../../components/use-action.js';
import { use_load } from '../../components/use-load.js';
import { api_get, api_post, api_put } from '../../lib/api.js';
import { user_can } from '../../lib/perms.js';
import { use_session } from '../../lib/session.js';

const is_active = (p) => p.active === true || p.active === 1;

export function PeopleCard() {
  const { user } = use_session();
  const manage = user_can(user, 'people.manage');
  const people = use_load(() => api_get('/api/people'));
  const [name, set_name] = useState('');
  const action = use_action();

  async function add(e) {
    e.preventDefault();
    if (action.busy || !name.trim()) return;
    const made = await action.run(() => api_post('/api/people', { name }), 'تمت الإضافة');
    if (made) set_name('');
  }

  const toggle = (p) =>
    action.run(() => api_put(`/api/people/${p.id}`, { name: p.name, active: !is_active(p), version: p.version }), 'تم الحفظ');

  return (
    <Card title="الأشخاص">
      <p className="muted small">
        من يعطي البضاعة ويستلم المال ويسحب من الصندوق. من يغادر المحل: «إيقاف»، فيبقى اسمه في العمليات القديمة.
      </p>
      {Array.isArray(people.data) && !people.error ? (
        <table className="people-list">
          <tbody>
            {people.data.map((p) => (
              <tr key={p.id} className={is_active(p) ? undefined : 'stopped'}>
                <td>{p.name}</td>
                {manage ? (
                  <td className="row-action">
                    <button type="button" className="small" disabled={action.busy} onClick={() => toggle(p)}>
                      {is_active(p) ? 'إيقاف' : 'تفعيل'}
                    </button>
                  </td>
                ) : null}
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <LoadingNote error={people.error} />
      )}
      {manage ? (
        <form className="inline-form" onSubmit={add}>
          <input
            name="person_name"
            placeholder="اسم جديد"
            aria-label="اسم جديد"
            value={name}
            onChange={(e) => set_name(e.target.value)}
          />
          <button type="submit" className="primary" disabled={action.busy || !name.trim()}>
            إضافة
          </button>
        </form>
      ) : null}
      <FormError error={action.error} />
    </Card>
  );
}
