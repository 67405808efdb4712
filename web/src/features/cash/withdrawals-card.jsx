// Cash taken out of the drawer by one of the shop's people, and the month's
// withdrawals with each person's total.
import { Card, EmptyNote, LoadingNote } from '../../components/notes.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { active_people_options } from '../../components/choice.jsx';
import { use_action } from '../../components/use-action.js';
import { use_load } from '../../components/use-load.js';
import { api_get, api_post } from '../../lib/api.js';
import { format_money } from '../../lib/format.js';
import { use_idempotency_key } from '../../lib/idempotency.js';
import { MonthLines } from './month-lines.jsx';
import { useState } from 'react';

function PersonCards({ people, totals, value, onChange }) {
  const options = active_people_options(people);
  return (
    <fieldset className="person-cards" aria-label="من سحب؟">
      {Array.isArray(people) && options.length === 0 ? (
        <p className="hint muted small">أضف الأسماء من الإعدادات ← الأشخاص</p>
      ) : (
        options.map((o) => {
          const id = String(o.value);
          const on = id === value;
          return (
            <button
              key={id}
              type="button"
              className={on ? 'person-card person-on' : 'person-card'}
              aria-pressed={on}
              onClick={() => onChange(on ? '' : id)}
            >
              <strong>{o.label}</strong>
              <span className="num">{format_money(totals.get(o.value) ?? 0)}</span>
            </button>
          );
        })
      )}
    </fieldset>
  );
}

export function WithdrawalsCard({ month }) {
  const people = use_load(() => api_get('/api/people'));
  const list = use_load(() => api_get(`/api/withdrawals?month=${encodeURIComponent(month)}`), [month]);
  const [person, set_person] = useState('');
  const [amount, set_amount] = useState('');
  const [note, set_note] = useState('');
  const [key, renew_key] = use_idempotency_key();
  const action = use_action();

  const per_person = Array.isArray(list.data?.per_person) ? list.data.per_person : [];
  const totals = new Map(per_person.map((p) => [p.person_id, Number(p.total) || 0]));
  const rows = Array.isArray(list.data?.rows) ? list.data.rows : [];
  const month_total = per_person.reduce((s, p) => s + (Number(p.total) || 0), 0);
  const chosen_active = active_people_options(people.data).some((o) => String(o.value) === person);
  const can_save = !action.busy && chosen_active && amount !== '' && amount !== 0;

  async function save(e) {
    e.preventDefault();
    if (!can_save) return;
    const done = await action.run(
      () => api_post('/api/withdrawals', { person_id: Number(person), amount, note }, key),
      'تم تسجيل السحب',
    );
    if (done) {
      renew_key();
      set_amount('');
      set_note('');
    }
  }

  return (
    <Card title="السحوبات من الصندوق">
      <form onSubmit={save}>
        <PersonCards people={people.data} totals={totals} value={person} onChange={set_person} />
        <div className="form-row">
          <Field label="المبلغ" error={field_error(action.error, 'المبلغ', 'القيم السالبة')}>
            <MoneyInput name="withdrawal_amount" label="المبلغ" value={amount} onChange={set_amount} />
          </Field>
          <Field label="ملاحظة">
            <input name="withdrawal_note" value={note} onChange={(e) => set_note(e.target.value)} />
          </Field>
        </div>
        <FormError error={action.error} />
        <button type="submit" className="primary" disabled={!can_save}>
          حفظ السحب
        </button>
      </form>
      {list.data === undefined || list.error ? (
        <LoadingNote error={list.error} />
      ) : (
        <>
          <h4 className="list-head">{`التفاصيل — مجموع الشهر ${format_money(month_total)}`}</h4>
          {rows.length === 0 ? (
            <EmptyNote text="لا توجد سحوبات هذا الشهر" />
          ) : (
            <MonthLines rows={rows} what={(r) => r.person_name} />
          )}
        </>
      )}
    </Card>
  );
}
