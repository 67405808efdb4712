// The receipt for money received on one debt or spread over several.
import { date_part, date_time_text, format_money } from '../lib/format.js';
import { SlipFrame } from './slip-frame.jsx';

export function goods_text(kind, description) {
  return description ? `${kind} — ${description}` : kind;
}

export function PaymentReceipt({ r, onClose }) {
  const parts = Array.isArray(r.parts) ? r.parts : [];
  const several = parts.length > 1;
  const remaining_label = `${several ? 'الباقي على العميل كله' : 'الباقي'}${r.copy ? ' حتى اليوم' : ''}: `;
  return (
    <SlipFrame title="وصل استلام" onClose={onClose} shopName={r.shop_name}>
      {r.shop_phone ? (
        <p className="slip-center" dir="ltr">
          {r.shop_phone}
        </p>
      ) : null}
      <p className="slip-center">وصل استلام رقم {r.receipt_no}</p>
      <p className="slip-center" dir="ltr">
        {date_time_text(r.created_at)}
      </p>
      {r.voided ? <p className="slip-mark">ملغى</p> : null}
      {r.copy ? <p className="slip-mark">نسخة</p> : null}
      <hr />
      <p>
        العميل: <strong>{r.customer_name}</strong>
      </p>
      {!several ? <p>الحاجة: {goods_text(r.kind, r.description)}</p> : null}
      <p className="slip-big">المبلغ المستلم: {format_money(r.amount)}</p>
      {r.source === 'credit' ? <p>دُفع من رصيد العميل</p> : null}
      {several
        ? parts.map((p, i) => (
            <p key={i} className={p.voided ? 'small part voided' : 'small part'}>
              {goods_text(p.kind, p.description)}: {format_money(p.amount)} · الباقي {format_money(p.remaining)}
            </p>
          ))
        : null}
      <p>
        {remaining_label}
        {format_money(r.remaining)}
      </p>
      {!several && Number(r.months_left) > 0 ? <p>الأشهر المتبقية: {r.months_left}</p> : null}
      {Number(r.customer_credit) > 0 ? <p>رصيد العميل: {format_money(r.customer_credit)}</p> : null}
      {Number(r.remaining) === 0 ? <p className="slip-done">تم السداد كاملًا — براءة ذمة</p> : null}
      <hr />
      <p className="small">
        المستلم: {r.received_by_name || r.entered_by} · <span dir="ltr">{date_part(r.created_at)}</span>
      </p>
    </SlipFrame>
  );
}
