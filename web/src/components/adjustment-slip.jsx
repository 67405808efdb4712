// The slip after an addition, a discount or a correction (or a change of
// terms, which makes no line).
import { date_part, date_time_text, format_money } from '../lib/format.js';
import { goods_text } from './payment-receipt.jsx';
import { SlipFrame } from './slip-frame.jsx';

export const SLIP_TITLES = {
  addition: 'وصل إضافة على دين',
  discount: 'وصل خصم',
  correction: 'وصل تصحيح دين',
};

export function adjustment_verb(adjustment) {
  if (adjustment.kind === 'addition') return 'أُضيف';
  if (adjustment.kind === 'discount') return 'خُصم';
  return Number(adjustment.amount) > 0 ? 'زِيد' : 'نُقص';
}

export function AdjustmentSlip({ r, onClose }) {
  const s = r?.slip ?? {};
  const adj = s.adjustment || null;
  const title = adj ? (SLIP_TITLES[adj.kind] ?? 'تعديل الدين') : 'تعديل الدين';
  return (
    <SlipFrame title={title} onClose={onClose}>
      <p className="slip-center">{adj ? `${title} — دين رقم ${s.debt_id}` : `دين رقم ${s.debt_id}`}</p>
      {adj ? (
        <p className="slip-center" dir="ltr">
          {date_time_text(adj.created_at)}
        </p>
      ) : null}
      {s.shop_phone ? (
        <p className="slip-center" dir="ltr">
          {s.shop_phone}
        </p>
      ) : null}
      <hr />
      <p>
        العميل: <strong>{s.customer_name}</strong>
      </p>
      <p>الحاجة: {goods_text(s.kind, s.description)}</p>
      {adj ? (
        <p className="slip-big">
          {adjustment_verb(adj)}: {format_money(Math.abs(Number(adj.amount)))}
          {adj.description ? ` (${adj.description})` : ''}
        </p>
      ) : null}
      <p>المبلغ الكلي الآن: {format_money(s.total)}</p>
      <p>المدفوع: {format_money(s.paid)}</p>
      <p>الباقي: {format_money(s.remaining)}</p>
      {s.monthly ? (
        <p>
          القسط {format_money(s.monthly)} · الأشهر المتبقية {s.months_left}
        </p>
      ) : null}
      <hr />
      {adj ? (
        <p className="small">
          بواسطة: {adj.entered_by} · <span dir="ltr">{date_part(adj.created_at)}</span>
        </p>
      ) : null}
    </SlipFrame>
  );
}
