// A payment on one debt; its answer holds the receipt to print.
import { useState } from 'react';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { PaymentFields, has_amount, use_payment_fields } from '../../components/payment-fields.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';
import { format_money, format_number } from '../../lib/format.js';
import { use_idempotency_key } from '../../lib/idempotency.js';

export function first_amount(debt) {
  if (Number(debt.arrears) > 0) return Number(debt.arrears);
  if (Number(debt.next_amount) > 0) return Number(debt.next_amount);
  return '';
}

export function quick_amounts(debt) {
  const arrears = Number(debt.arrears) || 0;
  const next = Number(debt.next_amount) || 0;
  const chips = [];
  if (arrears > 0) chips.push({ label: `المتأخر ${format_number(arrears)}`, amount: arrears });
  if (next > 0 && next !== arrears) chips.push({ label: `القسط ${format_number(next)}`, amount: next });
  chips.push({ label: `كامل الباقي ${format_number(debt.remaining)}`, amount: Number(debt.remaining) || 0 });
  return chips;
}

export function DebtPaymentForm({ debt, onClose, onSaved }) {
  const [amount, set_amount] = useState(() => first_amount(debt));
  const fields = use_payment_fields();
  const [key] = use_idempotency_key();
  const { busy, error, run } = use_action();
  const credit = Number(debt.customer_credit) || 0;
  const ready = has_amount(amount);

  async function save(e) {
    e.preventDefault();
    if (busy || !ready) return;
    const body = { amount, source: fields.source, received_by: fields.received_by, note: fields.note };
    const answer = await run(() => api_post(`/api/debts/${debt.id}/payments`, body, key), 'تم تسجيل الدفعة');
    if (answer !== undefined) onSaved(answer.receipt);
  }

  return (
    <Modal title={`دفعة — ${debt.customer_name}`} onClose={onClose}>
      <form onSubmit={save}>
        <p className="muted">
          الباقي {format_money(debt.remaining)} · المتأخر {format_money(debt.arrears)}
          {credit > 0 ? ` · رصيده ${format_money(credit)}` : ''}
        </p>
        <div className="chips">
          {quick_amounts(debt).map((c) => (
            <button key={c.label} type="button" className="chip" onClick={() => set_amount(c.amount)}>
              {c.label}
            </button>
          ))}
        </div>
        <Field label="المبلغ" error={field_error(error, 'المبلغ', 'الباقي', 'رصيد')}>
          <MoneyInput name="amount" label="المبلغ" value={amount} onChange={set_amount} autoFocus />
        </Field>
        <PaymentFields fields={fields} credit={credit} error={error} />
        <FormError error={error} />
        <button type="submit" className="primary big" disabled={busy || !ready}>
          حفظ وطباعة الوصل
        </button>
      </form>
    </Modal>
  );
}
