// Today's close: the cash movements since the last close with the opening
// cash that may be overridden, and the counted amount with its difference.
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { Card } from '../../components/notes.jsx';
import { date_time_text, format_money, format_number } from '../../lib/format.js';

function difference_line(difference) {
  if (difference === 0) return <p className="diff good">مطابق</p>;
  if (difference > 0) return <p className="diff warn">{`زيادة ${format_number(difference)} د.ع`}</p>;
  return <p className="diff warn">{`نقص ${format_number(-difference)} د.ع`}</p>;
}

export function CloseForm({ status, opening, onOpening, counted, onCounted, note, onNote, busy, error, onClose }) {
  const m = status.movements ?? {};
  const difference = counted === '' ? 0 : counted - Number(status.expected);
  const can_close = !busy && counted !== '' && (difference === 0 || note.trim() !== '');
  const rows = [
    ['+ مبيعات نقدية', m.cash_sales],
    ['− مرتجعات نقدية', m.cash_returns],
    ['+ مقدمات ديون جديدة', m.down_payments],
    ['+ دفعات ديون', m.debt_payments],
  ];
  if (Number(m.refunds) > 0) rows.push(['− مبالغ أُعيدت لزبائن بعد إرجاع', m.refunds]);
  if (Number(m.reversals) > 0) rows.push(['− دفعات من أيام مغلقة أُلغيت اليوم', m.reversals]);
  rows.push(['− مصاريف', m.expenses], ['− سحوبات', m.withdrawals]);

  return (
    <div className="grid-2">
      <Card title="الحركة النقدية لليوم">
        <p className="muted small">
          {status.since ? (
            <>
              منذ آخر إغلاق: <bdi dir="ltr">{date_time_text(status.since)}</bdi>
            </>
          ) : (
            'منذ بداية اليوم'
          )}
        </p>
        <table className="close-table">
          <tbody>
            <tr>
              <td>رصيد بداية اليوم (من آخر إغلاق)</td>
              <td className="num">
                <MoneyInput label="رصيد بداية اليوم" value={opening} onChange={onOpening} />
              </td>
            </tr>
            {rows.map(([label, value]) => (
              <tr key={label}>
                <td>{label}</td>
                <td className="num">{format_money(value)}</td>
              </tr>
            ))}
            <tr className="total">
              <td>= المفروض في الصندوق</td>
              <td className="num">{format_money(status.expected)}</td>
            </tr>
          </tbody>
        </table>
        <p className="muted small">الديون والبضاعة الافتتاحية، والدفعات من رصيد الزبون، لا تدخل في الصندوق.</p>
      </Card>
      <Card title="العدّ الفعلي">
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (can_close) onClose();
          }}
        >
          <Field label="كم يوجد في الصندوق الآن؟" error={field_error(error, 'القيم السالبة', 'قيمة غير مقبولة')}>
            <MoneyInput name="counted" label="كم يوجد في الصندوق الآن؟" value={counted} onChange={onCounted} autoFocus />
          </Field>
          {counted !== '' ? difference_line(difference) : null}
          <Field label={difference === 0 ? 'ملاحظة' : 'سبب الفرق (مطلوب)'} error={field_error(error, 'سبب', 'السبب')}>
            <input name="note" value={note} onChange={(e) => onNote(e.target.value)} />
          </Field>
          <FormError error={error} />
          <button type="submit" className="primary large wide" disabled={!can_close}>
            إغلاق اليوم
          </button>
          <p className="muted small">
            بعد الإغلاق لا يمكن تعديله. يصبح العدد الفعلي رصيد بداية اليوم التالي، وما يُسجَّل بعد الإغلاق يدخل في الإغلاق التالي.
          </p>
        </form>
      </Card>
    </div>
  );
}
