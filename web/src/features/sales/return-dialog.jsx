// Returning part or all of what is left of one sale line: a live preview of
// the money, the choice for what the customer paid beyond the debt, and the
// reason.
import { useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { use_action } from '../../components/use-action.js';
import { use_preview } from '../../components/use-preview.js';
import { api_post } from '../../lib/api.js';
import { date_time_text, format_money, format_number } from '../../lib/format.js';
import { use_idempotency_key } from '../../lib/idempotency.js';
import { unit_labels } from '../../lib/lists.js';
import { ReturnPreviewLines } from './return-preview-lines.jsx';

export const EXCESS_CHOICES = [
  { value: 'cash', label: 'اصرفها نقدًا من الصندوق' },
  { value: 'credit', label: 'أبقِها رصيدًا للعميل' },
];

export function left_to_return(row) {
  return (Number(row.quantity) || 0) - (Number(row.returned_quantity) || 0);
}

// What the customer paid beyond the debt, whether or not a choice was sent.
export function excess_amount(preview) {
  if (typeof preview?.excess_needed === 'number') return preview.excess_needed;
  return Number(preview?.given_back?.amount) || 0;
}

export function ReturnDialog({ row, onClose, onDone }) {
  const left = left_to_return(row);
  const unit = row.unit ? unit_labels[row.unit] ?? '' : '';
  const [quantity, set_quantity] = useState(left);
  const [reason, set_reason] = useState('');
  const [excess, set_excess] = useState(null);
  const [key] = use_idempotency_key();
  const { busy, error, run } = use_action();
  const counted = quantity === '' ? 0 : Number(quantity);
  const { preview, error: preview_error } = use_preview(
    `/api/sales/${row.id}/returns/preview`,
    counted > 0 ? { quantity: counted, reason: '', excess } : null,
  );
  const extra = excess_amount(preview);
  const ready = counted > 0 && reason.trim() !== '' && !(extra > 0 && !excess);
  const returned = Number(row.returned_quantity) || 0;

  async function confirm(e) {
    e.preventDefault();
    if (busy || !ready) return;
    const body = { quantity: counted, reason, excess };
    const answer = await run(() => api_post(`/api/sales/${row.id}/returns`, body, key), 'تم الإرجاع وأُعيدت البضاعة للمخزن');
    if (answer !== undefined) onDone(answer);
  }

  const head = [
    `بِيع ${format_number(row.quantity)}${unit ? ` ${unit}` : ''} بـ ${format_money(row.total)} · `,
  ];
  return (
    <Modal title={`إرجاع: ${row.label}`} onClose={onClose}>
      <form onSubmit={confirm} noValidate>
        <p className="muted">
          {head}
          <bdi dir="ltr">{date_time_text(row.created_at)}</bdi>
          {returned > 0 ? ` · أُرجع منه ${format_number(returned)}` : null}
          {row.customer_name ? ` · بالآجل لـ ${row.customer_name}` : null}
        </p>
        {left > 1 ? (
          <Field
            label={`الكمية المُرجعة (من ${format_number(left)}${unit ? ` ${unit}` : ''})`}
            error={field_error(error, 'الكمية', 'بقي من هذا البيع')}
          >
            <MoneyInput name="quantity" money={false} autoFocus value={quantity} onChange={set_quantity} />
          </Field>
        ) : null}
        {counted > 0 ? (
          preview_error ? (
            <p className="form-error preview-error">{preview_error}</p>
          ) : preview ? (
            <ReturnPreviewLines preview={preview} />
          ) : null
        ) : null}
        {extra > 0 ? (
          <Field
            label={`دفع العميل ${format_money(extra)} أكثر مما عليه بعد الإرجاع. ماذا نفعل بها؟`}
            group
            error={field_error(error, 'أكثر من دينه')}
          >
            <ChoiceChips value={excess} onChange={set_excess} options={EXCESS_CHOICES} />
          </Field>
        ) : null}
        <Field label="سبب الإرجاع (مطلوب)" error={field_error(error, 'سبب')}>
          <input
            name="reason"
            placeholder="مثال: عيب مصنعي"
            autoFocus={left <= 1}
            value={reason}
            onChange={(e) => set_reason(e.target.value)}
          />
        </Field>
        <FormError error={error} />
        <button type="submit" className="primary big" disabled={busy || !ready}>
          تأكيد الإرجاع
        </button>
      </form>
    </Modal>
  );
}
