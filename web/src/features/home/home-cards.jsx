// The four cards under the home screen's tiles: debts to follow up, the cash
// drawer since the last close, stock, and this month's spending.
import { TriangleAlert } from 'lucide-react';
import { Card, StatusBadge, StatusDot } from '../../components/notes.jsx';
import { date_time_text, format_money, format_number } from '../../lib/format.js';
import { go_to } from '../frame/route.js';

function UrgentDebtsCard({ debts }) {
  const urgent = Array.isArray(debts.urgent) ? debts.urgent : [];
  return (
    <div className="card">
      <h3 className="card-title-row">
        <span>ديون تحتاج متابعة</span>
        <span className="status-counts">
          <StatusDot status="red" /> {format_number(debts.red)}
          <StatusDot status="orange" /> {format_number(debts.orange)}
          <StatusDot status="green" /> {format_number(debts.green)}
        </span>
      </h3>
      {urgent.length === 0 ? (
        <p className="empty">لا توجد ديون متأخرة</p>
      ) : (
        <table>
          <tbody>
            {urgent.map((d) => (
              <tr key={d.id} className="clickable" onClick={() => go_to(`debts/${d.id}`)}>
                <td>
                  <StatusBadge status={d.status} />
                </td>
                <td>
                  <a
                    href={`#/debts/${d.id}`}
                    className="row-link"
                    onClick={(e) => e.stopPropagation()}
                  >
                    {d.customer_name}
                  </a>
                </td>
                <td className="num">{format_money(Number(d.arrears) > 0 ? d.arrears : d.next_amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

// An amount taken out of the drawer: the minus sign kept in front of the
// number inside the Arabic line.
function minus_money(value) {
  if (!Number(value)) return format_money(0);
  return `\u2066−${format_number(value)}\u2069 د.ع`;
}

function CashCard({ dashboard }) {
  const cash = dashboard.cash_today ?? {};
  const since = dashboard.cash_since;
  const close = dashboard.last_close;
  const rows = [
    ['مبيعات نقدية', format_money(Number(cash.cash_sales ?? 0) - Number(cash.cash_returns ?? 0))],
    ['مقدمات ديون جديدة', format_money(cash.down_payments)],
    ['دفعات ديون', format_money(cash.debt_payments)],
  ];
  if (Number(cash.refunds) > 0) rows.push(['أُعيد لزبائن بعد إرجاع', minus_money(cash.refunds)]);
  if (Number(cash.reversals) > 0) rows.push(['دفعات من أيام مغلقة أُلغيت', minus_money(cash.reversals)]);
  rows.push(['مصاريف', minus_money(cash.expenses)], ['سحوبات', minus_money(cash.withdrawals)]);
  return (
    <Card title={since ? 'الصندوق منذ آخر إغلاق' : 'الصندوق اليوم'}>
      {since ? (
        <p className="muted small">
          منذ <bdi dir="ltr">{date_time_text(since)}</bdi>
        </p>
      ) : null}
      <table>
        <tbody>
          {rows.map(([label, value]) => (
            <tr key={label}>
              <td>{label}</td>
              <td className="num">{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="muted small">
        {close ? (
          <>
            آخر إغلاق: <bdi dir="ltr">{close.day}</bdi> (الفرق {format_number(close.difference)})
          </>
        ) : (
          'لم يُغلق أي يوم بعد'
        )}
      </p>
    </Card>
  );
}

function StockCard({ stock }) {
  return (
    <Card title="المخزون">
      <p>
        موبايلات في المخزن: <strong>{format_number(stock.phones_count)}</strong> بقيمة {format_money(stock.phones_value)}
      </p>
      <p>الإكسسوارات والعطور والساعات بقيمة {format_money(stock.items_value)}</p>
      {Number(stock.out_of_stock) > 0 ? (
        <p className="warn-line">
          <TriangleAlert size={18} aria-hidden="true" />
          <span>
            {`${format_number(stock.out_of_stock)} صنف نفدت كميته — `}
            <a href="#/stock">عرض</a>
          </span>
        </p>
      ) : null}
    </Card>
  );
}

function MonthCard({ dashboard }) {
  const withdrawals = Array.isArray(dashboard.withdrawals_month) ? dashboard.withdrawals_month : [];
  return (
    <Card title="هذا الشهر">
      <p>
        المصاريف: <strong>{format_money(dashboard.expenses_month)}</strong>
      </p>
      {withdrawals.length === 0 ? (
        <p className="muted">لا توجد سحوبات</p>
      ) : (
        <table>
          <tbody>
            {withdrawals.map((w) => (
              <tr key={w.person_name}>
                <td>{`سحوبات ${w.person_name}`}</td>
                <td className="num">{format_money(w.total)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}

export function HomeCards({ dashboard }) {
  return (
    <div className="grid-2">
      <UrgentDebtsCard debts={dashboard.debts ?? {}} />
      <CashCard dashboard={dashboard} />
      <StockCard stock={dashboard.stock ?? {}} />
      <MonthCard dashboard={dashboard} />
    </div>
  );
}
