// Correcting a debt's amount, changing its terms, or postponing its unpaid
// instalments; the change is previewed before it is saved.
import { useState } from 'react';
import { ChangePreviewLines, change_preview } from '../../components/change-preview.jsx';
import { ChoiceChips } from '../../components/choice.jsx';
import { DaySelect } from '../../components/day-select.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { has_amount } from '../../components/payment-fields.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';
import { use_idempotency_key } from '../../lib/idempotency.js';
import { month_text, months_text, next_month_text, postponed_months_text } from '../../lib/plan.js';

export const CORRECTION_MODES = [
  { value: 'amount', label: 'تصحيح المبلغ' },
  { value: 'terms', label: 'القسط والأيام' },
  { value: 'postpone', label: 'تأجيل الأقساط' },
];

const kPostponeChoices = [1, 2, 3, 6];

export function start_values(debt) {
  return {
    mode: 'amount',
    direction: '-',
    amount: '',
    plan: debt.plan || 'installments',
    monthly: debt.monthly || '',
    alert_day: debt.alert_day || 25,
    due_day: debt.due_day || 27,
    first: debt.first_year ? month_text(debt.first_year, debt.first_month) : next_month_text(),
    due_date: debt.due_date || '',
    postpone: 1,
    reason: '',
  };
}

// The change of the chosen mode, or null while it is not complete.
export function correction_change(v) {
  if (v.mode === 'amount') {
    if (!has_amount(v.amount)) return null;
    return { kind: 'correction', amount: v.direction === '-' ? -Number(v.amount) : Number(v.amount) };
  }
  if (v.mode === 'terms') {
    if (v.plan === 'open') return { kind: 'correction', terms: { plan: 'open', due_date: v.due_date || null } };
    if (!has_amount(v.monthly) || !/^\d{4}-\d{2}$/.test(v.first)) return null;
    return {
      kind: 'correction',
      terms: {
        plan: 'installments',
        monthly: Number(v.monthly),
        alert_day: Number(v.alert_day),
        due_day: Number(v.due_day),
        first_year: Number(v.first.slice(0, 4)),
        first_month: Number(v.first.slice(5, 7)),
      },
    };
  }
  if (v.postpone === 0) return { kind: 'correction', clear_postponed: true };
  return { kind: 'correction', postpone_months: v.postpone };
}

export function CorrectionForm({ debt, onClose, onSaved }) {
  const [v, set_v] = useState(() => start_values(debt));
  const set = (name) => (value) => set_v((old) => ({ ...old, [name]: value }));
  const [key] = use_idempotency_key();
  const { busy, error, run } = use_action();
  const change = correction_change(v);
  const preview = change_preview(debt.id, change);
  const ready = change !== null && v.reason.trim() !== '';
  const modes = debt.plan === 'open' ? CORRECTION_MODES.filter((m) => m.value !== 'postpone') : CORRECTION_MODES;
  const postpone_options = kPostponeChoices.map((n) => ({ value: n, label: months_text(n) }));
  if (debt.skipped_months) postpone_options.push({ value: 0, label: 'إلغاء التأجيل' });

  async function save(e) {
    e.preventDefault();
    if (busy || !ready) return;
    const { kind: _kind, ...fields } = change;
    const answer = await run(
      () => api_post(`/api/debts/${debt.id}/corrections`, { ...fields, reason: v.reason }, key),
      'تم التصحيح',
    );
    if (answer !== undefined) onSaved(answer);
  }

  return (
    <Modal title={`تصحيح أو تأجيل — دين ${debt.id}`} onClose={onClose}>
      <form onSubmit={save}>
        <Field label="ماذا تصحّح؟" group>
          <ChoiceChips value={v.mode} onChange={set('mode')} options={modes} />
        </Field>
        {v.mode === 'amount' ? (
          <>
            <Field label="الاتجاه" group>
              <ChoiceChips
                value={v.direction}
                onChange={set('direction')}
                options={[
                  { value: '-', label: 'أقل (سُجّل أكثر من الصحيح)' },
                  { value: '+', label: 'أكثر (سُجّل أقل من الصحيح)' },
                ]}
              />
            </Field>
            <Field label="بمقدار" error={field_error(error, 'دفع', 'المبلغ')}>
              <MoneyInput name="amount" label="بمقدار" value={v.amount} onChange={set('amount')} autoFocus />
            </Field>
          </>
        ) : null}
        {v.mode === 'terms' ? (
          <>
            <Field label="طريقة السداد" group>
              <ChoiceChips
                value={v.plan}
                onChange={set('plan')}
                options={[
                  { value: 'installments', label: 'أقساط شهرية' },
                  { value: 'open', label: 'على الحساب' },
                ]}
              />
            </Field>
            {v.plan === 'installments' ? (
              <>
                <div className="grid-2">
                  <Field label="القسط الشهري" error={field_error(error, 'القسط الشهري')}>
                    <MoneyInput name="monthly" label="القسط الشهري" value={v.monthly} onChange={set('monthly')} />
                  </Field>
                  <Field label="أول قسط في شهر">
                    <input type="month" name="first" value={v.first} onChange={(e) => set('first')(e.target.value)} />
                  </Field>
                </div>
                <div className="grid-2">
                  <Field label="يوم التنبيه" error={field_error(error, 'يوم التنبيه')}>
                    <DaySelect name="alert_day" value={v.alert_day} onChange={set('alert_day')} />
                  </Field>
                  <Field label="يوم المطالبة" error={field_error(error, 'يوم التنبيه')}>
                    <DaySelect name="due_day" value={v.due_day} onChange={set('due_day')} />
                  </Field>
                </div>
              </>
            ) : (
              <Field label="يُدفع بتاريخ (اختياري)">
                <input type="date" name="due_date" value={v.due_date} onChange={(e) => set('due_date')(e.target.value)} />
              </Field>
            )}
          </>
        ) : null}
        {v.mode === 'postpone' ? (
          <Field
            label="الأقساط غير المدفوعة تتأخر، والمدفوع يبقى في شهره"
            group
            hint={debt.skipped_months ? `مؤجل الآن: ${postponed_months_text(debt.skipped_months)}` : undefined}
          >
            <ChoiceChips value={v.postpone} onChange={set('postpone')} options={postpone_options} />
          </Field>
        ) : null}
        <ChangePreviewLines preview={preview.preview} error={preview.error} />
        <Field label="السبب (مطلوب — يُحفظ في السجل مع القيم القديمة)" error={field_error(error, 'سبب')}>
          <input name="reason" value={v.reason} onChange={(e) => set('reason')(e.target.value)} />
        </Field>
        <FormError error={error} />
        <button type="submit" className="primary big" disabled={busy || !ready}>
          حفظ التصحيح
        </button>
      </form>
    </Modal>
  );
}
