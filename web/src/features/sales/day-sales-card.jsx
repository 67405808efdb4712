// The sales of one day, newest first, with the day's net total and profit.
// It draws again only when its day or rows change, not on every sale typed.
import { memo } from 'react';
import { ChunkedTable } from '../../components/chunked-table.jsx';
import { Card, EmptyNote, LoadingNote } from '../../components/notes.jsx';
import { date_time_text, format_money, format_number } from '../../lib/format.js';
import { unit_labels } from '../../lib/lists.js';
import { user_can_request } from '../../lib/perms.js';
import { use_session } from '../../lib/session.js';

const n = (v) => Number(v) || 0;

export function day_totals(rows) {
  let total = 0;
  let profit = 0;
  for (const r of rows || []) {
    total += n(r.total) - n(r.returned_amount);
    profit += n(r.profit) - (n(r.returned_amount) - n(r.returned_cost));
  }
  return { total, profit };
}

const SaleRow = memo(function SaleRow({ row, may_return, onInvoice, onReturn }) {
  const unit = row.unit ? unit_labels[row.unit] ?? '' : '';
  const details = [
    `${format_number(row.quantity)} ${unit}`.trim(),
    date_time_text(row.created_at).slice(11),
    row.seller_name,
  ].filter(Boolean);
  const returned_quantity = n(row.returned_quantity);
  return (
    <tr className={row.returned ? 'voided' : undefined}>
      <td>
        <div>{row.label}</div>
        <div className="muted small">{details.join(' · ')}</div>
        {row.imei ? (
          <div className="muted small">
            <bdi dir="ltr">{row.imei}</bdi>
          </div>
        ) : null}
        {row.invoice_id ? (
          <button type="button" className="link small" onClick={() => onInvoice(row.invoice_id)}>
            {`فاتورة ${row.invoice_id}`}
          </button>
        ) : null}
        {row.customer_name ? (
          <>
            {' '}
            <a className="small" href={`#/debts/${row.debt_id}`}>{`آجل: ${row.customer_name}`}</a>
          </>
        ) : null}
      </td>
      <td className="num">
        <div>{format_money(row.total)}</div>
        <div className="muted small">{`${row.payment === 'credit' ? 'آجل' : 'نقد'} · ربح ${format_number(row.profit)}`}</div>
        {returned_quantity > 0 && !row.returned ? (
          <div className="muted small">{`أُرجع ${format_number(returned_quantity)} (${format_money(row.returned_amount)})`}</div>
        ) : null}
      </td>
      <td className="row-action">
        {row.returned ? (
          <span className="small">مُرجع</span>
        ) : may_return ? (
          <button type="button" className="small danger" onClick={() => onReturn(row)}>
            إرجاع
          </button>
        ) : null}
      </td>
    </tr>
  );
});

// A busy day runs to hundreds of lines: drawn in small parts, a receipt
// opened over the list restyles only the part on screen.
const kDayListPart = 16;
const kDayListColumns = (
  <colgroup>
    <col />
    <col className="w-amount" />
    <col className="w-action" />
  </colgroup>
);

export const DaySalesCard = memo(function DaySalesCard({ day, onDay, rows, error, onInvoice, onReturn }) {
  const { user } = use_session();
  const may_return = user_can_request(user, 'sales.return');
  const { total, profit } = day_totals(rows);
  return (
    <Card title="مبيعات اليوم" className="day-sales">
      <div className="toolbar">
        <input
          type="date"
          aria-label="يوم المبيعات"
          className="day-input"
          value={day}
          onChange={(e) => e.target.value && onDay(e.target.value)}
        />
        <span className="day-totals num">{`المجموع ${format_money(total)} · الربح ${format_money(profit)}`}</span>
      </div>
      {rows === undefined ? (
        <LoadingNote error={error} />
      ) : rows.length === 0 ? (
        <EmptyNote text="لا توجد مبيعات" />
      ) : (
        <ChunkedTable
          rows={rows}
          className="day-list"
          head={kDayListColumns}
          size={kDayListPart}
          row_em={4.5}
          row={(row) => <SaleRow key={row.id} row={row} may_return={may_return} onInvoice={onInvoice} onReturn={onReturn} />}
        />
      )}
    </Card>
  );
});
