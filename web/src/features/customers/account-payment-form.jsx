// A payment on a customer's account: to one chosen debt, or spread by the
// server over the debts oldest first, all under one receipt number.
import { useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { PaymentFields, has_amount, use_payment_fields } from '../../components/payment-fields.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';
import { format_money, format_number } from '../../lib/format.js';
import { use_idempotency_key } from '../../lib/idempotency.js';

const open_of = (debts) => (debts ?? []).filter((d) => d.status !== 'settled' && d.status !== 'cancelled');

export function AccountPaymentForm({ customer, debts, credit, onClose, onSaved }) {
  const open = open_of(debts);
  const owed = open.reduce((s, d) => s + Number(d.remaining || 0), 0);
  const [amount, set_amount] = useState('');
  const [target, set_target] = useState('oldest');
  const fields = use_payment_fields();
  const [key] = use_idempotency_key();
  const { busy, error, run } = use_action();
  const ready = has_amount(amount);

  async function save(e) {
    e.preventDefault();
    if (busy || !ready) return;
    const body = {
      amount,
      debt_id: target === 'oldest' ? null : Number(target),
      source: fields.source,
      received_by: fields.received_by,
      note: fields.note,
    };
    const answer = await run(() => api_post(`/api/customers/${customer.id}/payments`, body, key), 'تم تسجيل الدفعة');
    if (answer !== undefined) onSaved(answer.receipt);
  }

  const targets = [
    { value: 'oldest', label: 'الأقدم أولًا' },
    ...open.map((d) => ({
      value: String(d.id),
      label: `${d.kind}${d.description ? ` — ${d.description}` : ''} (${format_number(d.remaining)})`,
    })),
  ];
  return (
    <Modal title={`دفعة على حساب ${customer.name}`} onClose={onClose}>
      <form onSubmit={save}>
        <p className="muted">
          عليه {format_money(owed)} في {open.length === 1 ? 'دين واحد' : `${open.length} ديون`}
          {Number(credit) > 0 ? ` · رصيده ${format_money(credit)}` : ''}
        </p>
        <div className="chips">
          <button type="button" className="chip" onClick={() => set_amount(owed)}>
            كل ما عليه {format_number(owed)}
          </button>
        </div>
        <Field label="المبلغ" error={field_error(error, 'المبلغ', 'مما على الزبون', 'الباقي')}>
          <MoneyInput name="amount" label="المبلغ" value={amount} onChange={set_amount} autoFocus />
        </Field>
        <Field label="على أي دين؟" group>
          <ChoiceChips value={target} onChange={set_target} options={targets} />
        </Field>
        <PaymentFields fields={fields} credit={credit} creditWord="الزبون" error={error} />
        <FormError error={error} />
        <button type="submit" className="primary big" disabled={busy || !ready}>
          حفظ وطباعة الوصل
        </button>
      </form>
    </Modal>
  );
}
