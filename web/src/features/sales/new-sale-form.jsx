// The card of a new sale: what is sold, how it is paid, who sold it, and the
// save that records it as one invoice.
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { ChoiceChips, PeoplePicker } from '../../components/choice.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Card } from '../../components/notes.jsx';
import { use_action } from '../../components/use-action.js';
import { use_load } from '../../components/use-load.js';
import { api_get, api_post } from '../../lib/api.js';
import { format_money } from '../../lib/format.js';
import { use_idempotency_key } from '../../lib/idempotency.js';
import { CreditSaleBlock } from './credit-sale-block.jsx';
import { credit_check, credit_defaults, credit_fields } from './credit-state.js';
import { add_to_cart, invoice_body, sale_ready, sale_totals } from './sale-cart.js';
import { SaleLineEditor } from './sale-line-editor.jsx';
import { SaleSearch } from './sale-search.jsx';

const kPayments = [
  { value: 'cash', label: 'نقد' },
  { value: 'credit', label: 'آجل (دين على الزبون)' },
];

export function NewSaleForm({ onSaved }) {
  const people = use_load(() => api_get('/api/people'));
  const boxes = use_load(() => api_get('/api/items?category=box'));
  const { busy, error, setError, run } = use_action();
  const [key, renew_key] = use_idempotency_key();
  const [mode, set_mode] = useState('item');
  const [category, set_category] = useState('');
  const [text, set_text] = useState('');
  const [cart, set_cart] = useState([]);
  const [payment, set_payment] = useState('cash');
  const [seller, set_seller] = useState('');
  const [note, set_note] = useState('');
  const [credit_state, set_credit] = useState(credit_defaults);

  const credit = payment === 'credit';
  const { total, profit } = sale_totals(cart, boxes.data);
  const ready = sale_ready(cart);

  function pick(kind, row) {
    set_cart((c) => add_to_cart(c, kind, row));
    set_text('');
  }

  function change_mode(next) {
    set_mode(next);
    set_text('');
  }

  async function save(e) {
    e.preventDefault();
    if (busy) return;
    if (cart.length === 0) {
      setError('أضف ما تبيعه إلى الفاتورة');
      return;
    }
    if (credit) {
      const refused = credit_check(credit_state);
      if (refused) {
        setError(refused);
        return;
      }
    }
    const body = invoice_body({ cart, payment, seller, note, credit: credit ? credit_fields(credit_state, seller) : null });
    const invoice = await run(() => api_post('/api/sales/invoice', body, key), credit ? 'تم البيع وحُفظ الدين' : 'تم البيع');
    if (invoice === undefined) return;
    // Drawn in the task that got the answer: left to React's own schedule,
    // a frame could come first and the receipt would wait for the next one.
    flushSync(() => {
      renew_key();
      set_cart([]);
      set_text('');
      set_note('');
      set_payment('cash');
      set_credit(credit_defaults());
      onSaved(invoice);
    });
  }

  return (
    <Card title="بيع جديد" className="new-sale">
      <form onSubmit={save} noValidate>
        <SaleSearch
          mode={mode}
          onMode={change_mode}
          category={category}
          onCategory={set_category}
          text={text}
          onText={set_text}
          cart={cart}
          error={error}
          onPick={pick}
        />
        <section className="cart" aria-label="الفاتورة">
          {cart.map((line) => (
            <SaleLineEditor
              key={line.key}
              line={line}
              boxes={boxes.data}
              error={error}
              onChange={(next) => set_cart((c) => c.map((l) => (l.key === line.key ? next : l)))}
              onRemove={() => set_cart((c) => c.filter((l) => l.key !== line.key))}
            />
          ))}
        </section>
        <Field label="طريقة الدفع" group error={field_error(error, 'طريقة الدفع')}>
          <ChoiceChips value={payment} onChange={set_payment} options={kPayments} />
        </Field>
        {credit ? <CreditSaleBlock credit={credit_state} setCredit={set_credit} total={total} error={error} /> : null}
        <Field label="البائع" group>
          <PeoplePicker people={people.data} value={seller} onChange={set_seller} />
        </Field>
        <Field label="ملاحظة">
          <input name="note" value={note} onChange={(e) => set_note(e.target.value)} />
        </Field>
        <div className="sale-total">
          <strong className="num">
            {`المجموع${cart.length > 1 ? ` (${cart.length} أسطر)` : ''}: ${format_money(total)}`}
          </strong>
          {ready ? (
            <span className={profit >= 0 ? 'good num' : 'warn-text num'}>
              {`${profit >= 0 ? 'الربح' : 'خسارة'} ${format_money(Math.abs(profit))}`}
            </span>
          ) : null}
        </div>
        <FormError error={error} />
        <button type="submit" className="primary big" disabled={busy || !ready}>
          {credit ? 'حفظ البيع والدين' : 'حفظ البيع'}
        </button>
      </form>
    </Card>
  );
}
