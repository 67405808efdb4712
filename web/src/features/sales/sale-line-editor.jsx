// One line of the sale being entered: quantity, price, a phone's allowed
// range and a perfume's bottle.
import { TriangleAlert } from 'lucide-react';
import { Select } from '../../components/choice.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { format_money, format_number } from '../../lib/format.js';
import { unit_labels } from '../../lib/lists.js';
import { line_name, line_total, out_of_range } from './sale-cart.js';

export function SaleLineEditor({ line, boxes, error, onChange, onRemove }) {
  const { row } = line;
  const name = line_name(line);
  const unit = unit_labels[row.unit] ?? '';
  const phone = line.kind === 'phone';
  const set = (field) => (value) => onChange({ ...line, [field]: value });
  const bottles = (boxes || []).filter((b) => b.active === 1 || b.active === true);

  return (
    <div className="sale-line">
      <div className="sale-line-head">
        <strong>{name}</strong>
        {phone ? (
          <span className="muted small" dir="ltr">
            {row.imei}
          </span>
        ) : null}
        <span className="muted num sale-line-total">{format_money(line_total(line))}</span>
        <button type="button" className="small danger" aria-label={`احذف ${name} من الفاتورة`} onClick={onRemove}>
          حذف
        </button>
      </div>
      <div className="sale-line-fields">
        {phone ? null : (
          <Field label={`الكمية (${unit}) — المتوفر ${format_number(row.quantity)}`} error={field_error(error, 'الكمية')}>
            <MoneyInput name="quantity" money={false} value={line.quantity} onChange={set('quantity')} />
          </Field>
        )}
        <Field label={phone ? 'سعر البيع الفعلي' : `السعر لكل ${unit}`} error={field_error(error, 'تحقق من الأسعار')}>
          <MoneyInput name="unit_price" value={line.price} onChange={set('price')} />
        </Field>
      </div>
      {phone ? (
        <>
          <p className="muted small">
            {`المدى المسموح ${format_number(row.price_min)} – ${format_number(row.price_max)} · الكلفة ${format_number(row.cost)}`}
          </p>
          {out_of_range(line) ? (
            <p className="warn-line small" role="status">
              <TriangleAlert size={16} aria-hidden="true" />
              {` السعر خارج المدى المحدد (${format_number(row.price_min)} – ${format_number(row.price_max)}). تأكد قبل الحفظ.`}
            </p>
          ) : null}
        </>
      ) : null}
      {!phone && row.category === 'perfume' ? (
        <Field label="القنينة المستعملة (تُخصم من المخزن)">
          <Select
            name="bottle"
            value={line.bottle}
            onChange={set('bottle')}
            placeholder="بدون"
            options={bottles.map((b) => ({ value: String(b.id), label: `${b.name} (${format_number(b.quantity)})` }))}
          />
        </Field>
      ) : null}
    </div>
  );
}
