// Money the shop gives up on a debt, such as a discount for paying early.
import { useState } from 'react';
import { ChangePreviewLines, change_preview } from '../../components/change-preview.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { has_amount } from '../../components/payment-fields.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';
import { format_money, format_number } from '../../lib/format.js';
import { use_idempotency_key } from '../../lib/idempotency.js';

export function DiscountForm({ debt, onClose, onSaved }) {
  const [amount, set_amount] = useState('');
  const [reason, set_reason] = useState('');
  const [key] = use_idempotency_key();
  const { busy, error, run } = use_action();
  const preview = change_preview(debt.id, has_amount(amount) ? { kind: 'discount', amount } : null);
  const ready = has_amount(amount) && reason.trim() !== '';

  async function save(e) {
    e.preventDefault();
    if (busy || !ready) return;
    const answer = await run(() => api_post(`/api/debts/${debt.id}/discounts`, { amount, reason }, key), 'تم الخصم');
    if (answer !== undefined) onSaved(answer);
  }

  return (
    <Modal title={`خصم من دين ${debt.customer_name}`} onClose={onClose}>
      <form onSubmit={save}>
        <p className="muted">
          مبلغ يتنازل عنه المحل، مثل خصم التسديد المبكر. لا يتجاوز الباقي ({format_money(debt.remaining)}).
        </p>
        <div className="chips">
          <button type="button" className="chip" onClick={() => set_amount(Number(debt.remaining) || 0)}>
            كامل الباقي {format_number(debt.remaining)}
          </button>
        </div>
        <Field label="مبلغ الخصم" error={field_error(error, 'الخصم', 'المبلغ')}>
          <MoneyInput name="amount" label="مبلغ الخصم" value={amount} onChange={set_amount} autoFocus />
        </Field>
        <ChangePreviewLines preview={preview.preview} error={preview.error} />
        <Field label="السبب (مطلوب)" error={field_error(error, 'سبب')}>
          <input name="reason" value={reason} onChange={(e) => set_reason(e.target.value)} />
        </Field>
        <FormError error={error} />
        <button type="submit" className="primary big" disabled={busy || !ready}>
          حفظ الخصم
        </button>
      </form>
    </Modal>
  );
}
