// The till: a new sale beside the day's sales, the receipt after a save and
// an old invoice reopened as a copy.
import { useCallback, useRef, useState } from 'react';
import { PageFrame } from '../../components/page-frame.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { local_today } from '../../lib/format.js';
import { DaySalesCard } from './day-sales-card.jsx';
import { NewSaleForm } from './new-sale-form.jsx';
import { ReturnDialog } from './return-dialog.jsx';
import { ReturnReceipt } from './return-receipt.jsx';
import { SaleReceipt } from './sale-receipt.jsx';

export function SalesScreen() {
  const [day, set_day] = useState(local_today);
  const [receipt, set_receipt] = useState(null);
  const [returning, set_returning] = useState(null);
  const [returned, set_returned] = useState(null);
  // Every save reloads the day's list through the session's refresh key.
  const sales = use_load(() => api_get(`/api/sales?day=${day}`), [day]);
  // A new sale's receipt and a return's receipt give the focus to the search
  // field when they close, so the scanner's next code starts the next sale:
  // what opened them is disabled or gone by then. A copy goes back to its
  // invoice button.
  const grid = useRef(null);
  const search_field = useCallback(() => grid.current?.querySelector('input[name=sale_search]'), []);

  const open_copy = useCallback((invoice_id) => {
    api_get(`/api/sales/invoices/${invoice_id}`).then(
      (invoice) => set_receipt({ ...invoice, copy: true }),
      () => {},
    );
  }, []);

  function close_receipt() {
    const shown = receipt;
    set_receipt(null);
    if (!shown.copy && shown.debt_id) window.location.hash = `#/debts/${shown.debt_id}`;
  }

  return (
    <PageFrame title="البيع">
      <div className="grid-2 sales-grid" ref={grid}>
        <NewSaleForm
          onSaved={(invoice) => set_receipt({ ...invoice, copy: false })}
        />
        <DaySalesCard
          day={day}
          onDay={set_day}
          rows={sales.data}
          error={sales.error}
          onInvoice={open_copy}
          onReturn={set_returning}
        />
      </div>
      {receipt ? (
        <SaleReceipt invoice={receipt} onClose={close_receipt} returnFocus={receipt.copy ? undefined : search_field} />
      ) : null}
      {returning ? (
        <ReturnDialog
          key={returning.id}
          row={returning}
          onClose={() => set_returning(null)}
          onDone={(answer) => {
            set_returned({ row: returning, answer });
            set_returning(null);
          }}
        />
      ) : null}
      {returned ? (
        <ReturnReceipt
          row={returned.row}
          answer={returned.answer}
          onClose={() => set_returned(null)}
          returnFocus={search_field}
        />
      ) : null}
    </PageFrame>
  );
}
