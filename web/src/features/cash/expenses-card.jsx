// The shop's expenses by category, and the month's totals and lines.
import { useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { Card, EmptyNote, LoadingNote } from '../../components/notes.jsx';
import { use_action } from '../../components/use-action.js';
import { use_load } from '../../components/use-load.js';
import { api_get, api_post } from '../../lib/api.js';
import { format_money } from '../../lib/format.js';
import { use_idempotency_key } from '../../lib/idempotency.js';
import { MonthLines } from './month-lines.jsx';
import { expense_categories } from '../../lib/lists.js';

export function ExpensesCard({ month }) {
  const list = use_load(() => api_get(`/api/expenses?month=${encodeURIComponent(month)}`), [month]);
  const [category, set_category] = useState('');
  const [amount, set_amount] = useState('');
  const [note, set_note] = useState('');
  const [key, renew_key] = use_idempotency_key();
  const action = use_action();
  const can_save = !action.busy && category !== '' && amount !== '' && amount !== 0;

  async function save(e) {
    e.preventDefault();
    if (!can_save) return;
    const done = await action.run(() => api_post('/api/expenses', { category, amount, note }, key), 'تم تسجيل المصروف');
    if (done) {
      renew_key();
      set_amount('');
      set_note('');
    }
  }

  const per_category = Array.isArray(list.data?.per_category) ? list.data.per_category : [];
  const rows = Array.isArray(list.data?.rows) ? list.data.rows : [];
  return (
    <Card title="مصاريف المحل">
      <form onSubmit={save}>
        <Field label="نوع المصروف" group error={field_error(action.error, 'نوع المصروف')}>
          <ChoiceChips value={category} onChange={set_category} options={expense_categories} />
        </Field>
        <div className="form-row">
          <Field label="المبلغ" error={field_error(action.error, 'المبلغ', 'القيم السالبة')}>
            <MoneyInput name="expense_amount" label="المبلغ" value={amount} onChange={set_amount} />
          </Field>
          <Field label={category === 'أخرى' ? 'اكتب التفاصيل (مطلوب)' : 'ملاحظة'} error={field_error(action.error, 'اكتب تفاصيل')}>
            <input name="expense_note" value={note} onChange={(e) => set_note(e.target.value)} />
          </Field>
        </div>
        <FormError error={action.error} />
        <button type="submit" className="primary" disabled={!can_save}>
          حفظ المصروف
        </button>
      </form>
      {list.data === undefined || list.error ? (
        <LoadingNote error={list.error} />
      ) : (
        <>
          <h4 className="list-head">مجموع الشهر حسب النوع</h4>
          {per_category.length === 0 ? (
            <EmptyNote text="لا توجد مصاريف هذا الشهر" />
          ) : (
            <table className="compact">
              <tbody>
                {per_category.map((c) => (
                  <tr key={c.category}>
                    <td>{c.category}</td>
                    <td className="num">{format_money(c.total)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {rows.length > 0 ? (
            <>
              <h4 className="list-head">التفاصيل</h4>
              <MonthLines rows={rows} what={(r) => r.category} />
            </>
          ) : null}
        </>
      )}
    </Card>
  );
}
