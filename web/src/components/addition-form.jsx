// Goods or money added onto an open debt, with what it does to the
// instalments before it is saved.
import { useState } from 'react';
import { api_post } from '../lib/api.js';
import { use_idempotency_key } from '../lib/idempotency.js';
import { ChangePreviewLines, change_preview } from './change-preview.jsx';
import { Field, field_error } from './field.jsx';
import { FormError } from './form-error.jsx';
import { Modal } from './modal.jsx';
import { MoneyInput } from './money-input.jsx';
import { has_amount } from './payment-fields.jsx';
import { use_action } from './use-action.js';

export function AdditionForm({ debt, initial, onClose, onSaved }) {
  const [amount, set_amount] = useState(initial?.amount ?? '');
  const [description, set_description] = useState(initial?.description ?? '');
  const [key] = use_idempotency_key();
  const { busy, error, run } = use_action();
  const preview = change_preview(debt.id, has_amount(amount) ? { kind: 'addition', amount } : null);
  const ready = has_amount(amount) && description.trim() !== '';

  async function save(e) {
    e.preventDefault();
    if (busy || !ready) return;
    const answer = await run(
      () => api_post(`/api/debts/${debt.id}/additions`, { amount, description }, key),
      'أُضيفت على الدين',
    );
    if (answer !== undefined) onSaved(answer);
  }

  return (
    <Modal title={`إضافة على دين ${debt.customer_name ?? ''}`} onClose={onClose}>
      <form onSubmit={save}>
        <p className="muted">
          بضاعة أو مبلغ جديد على نفس الدين.{' '}
          {debt.plan === 'open' ? 'الدين على الحساب: يزيد الباقي فقط.' : 'القسط يبقى نفسه، والأشهر تزيد.'}
        </p>
        <Field label="المبلغ" error={field_error(error, 'المبلغ')}>
          <MoneyInput name="amount" label="المبلغ" value={amount} onChange={set_amount} autoFocus />
        </Field>
        <Field label="ماذا أُضيف؟" error={field_error(error, 'وصف الإضافة')}>
          <input
            name="description"
            placeholder="مثال: كفر وشاحن"
            value={description}
            onChange={(e) => set_description(e.target.value)}
          />
        </Field>
        <ChangePreviewLines preview={preview.preview} error={preview.error} />
        <FormError error={error} />
        <button type="submit" className="primary big" disabled={busy || !ready}>
          حفظ وطباعة الوصل
        </button>
      </form>
    </Modal>
  );
}
