// The full report's three lists: open debts, active items, phones in stock,
// each closed by a total row.
import { ChunkedTable } from '../../components/chunked-table.jsx';
import { Card, EmptyNote, StatusBadge } from '../../components/notes.jsx';
import { format_money, format_number } from '../../lib/format.js';
import { item_category_labels, unit_labels } from '../../lib/lists.js';

const sum = (rows, key) => rows.reduce((total, row) => total + (Number(row[key]) || 0), 0);

function DebtsHead() {
  return (
    <>
      <colgroup>
        <col className="w-id" />
        <col className="w-status" />
        <col />
        <col className="w-phone" />
        <col className="w-kind" />
        <col className="w-money" />
        <col className="w-money" />
        <col className="w-money" />
      </colgroup>
      <thead>
        <tr>
          <th>#</th>
          <th>الحالة</th>
          <th>العميل</th>
          <th>الهاتف</th>
          <th>الحاجة</th>
          <th>الباقي</th>
          <th>المتأخر</th>
          <th>القسط القادم</th>
        </tr>
      </thead>
    </>
  );
}

function DebtRow({ d }) {
  return (
    <tr className={d.status === 'red' ? 'late' : undefined}>
      <td className="num">{d.id}</td>
      <td>
        <StatusBadge status={d.status} />
      </td>
      <td>{d.customer_name}</td>
      <td dir="ltr">{d.customer_phone}</td>
      <td>{d.kind}</td>
      <td className="num">{format_money(d.remaining)}</td>
      <td className="num">{Number(d.arrears) ? format_money(d.arrears) : '—'}</td>
      <td className="num">
        {d.next_due_date ? (
          <>
            {format_money(d.next_amount)}
            <div className="muted small">{d.next_due_date}</div>
          </>
        ) : (
          '—'
        )}
      </td>
    </tr>
  );
}

function DebtsTable({ debts }) {
  return (
    <Card title={`الديون المفتوحة (${format_number(debts.length)})`}>
      {debts.length === 0 ? (
        <EmptyNote text="لا توجد ديون مفتوحة" />
      ) : (
        <ChunkedTable
          rows={debts}
          className="list report-debts"
          head={<DebtsHead />}
          row_em={3.2}
          row={(d) => <DebtRow key={d.id} d={d} />}
          tail={
            <tr className="total">
              <td colSpan={5}>المجموع</td>
              <td className="num">{format_money(sum(debts, 'remaining'))}</td>
              <td className="num">{format_money(sum(debts, 'arrears'))}</td>
              <td />
            </tr>
          }
        />
      )}
    </Card>
  );
}

const is_active = (item) => item.active === true || item.active === 1;

function ItemsTable({ items }) {
  const active = items.filter(is_active);
  const empty = active.filter((i) => Number(i.quantity) === 0).length;
  const title = `الأصناف (${format_number(active.length)}${empty ? ` · ${format_number(empty)} نافدة` : ''})`;
  return (
    <Card title={title}>
      {active.length === 0 ? (
        <EmptyNote text="لا توجد أصناف" />
      ) : (
        <div className="table-wrap">
          <table className="list">
            <thead>
              <tr>
                <th>الصنف</th>
                <th>النوع</th>
                <th>الكمية</th>
                <th>كلفة الوحدة</th>
                <th>سعر البيع</th>
                <th>القيمة</th>
              </tr>
            </thead>
            <tbody>
              {active.map((i) => (
                <tr key={i.id} className={Number(i.quantity) === 0 ? 'late' : undefined}>
                  <td>{i.name}</td>
                  <td>{item_category_labels[i.category] ?? i.category}</td>
                  <td className="num">{`${format_number(i.quantity)} ${unit_labels[i.unit] ?? i.unit}`}</td>
                  <td className="num">{format_money(i.unit_cost)}</td>
                  <td className="num">{Number(i.sale_price) ? format_money(i.sale_price) : '—'}</td>
                  <td className="num">{format_money(i.value)}</td>
                </tr>
              ))}
              <tr className="total">
                <td colSpan={5}>المجموع</td>
                <td className="num">{format_money(sum(active, 'value'))}</td>
              </tr>
            </tbody>
          </table>
        </div>
      )}
    </Card>
  );
}

function PhonesTable({ phones }) {
  return (
    <Card title={`الموبايلات في المخزن (${format_number(phones.length)})`}>
      {phones.length === 0 ? (
        <EmptyNote text="لا توجد موبايلات في المخزن" />
      ) : (
        <div className="table-wrap">
          <table className="list">
            <thead>
              <tr>
                <th>الموبايل</th>
                <th>IMEI</th>
                <th>الحالة</th>
                <th>الكلفة</th>
                <th>السعر</th>
              </tr>
            </thead>
            <tbody>
              {phones.map((p) => (
                <tr key={p.id}>
                  <td>
                    {`${p.brand} ${p.model}`}
                    {p.specs ? <span className="muted">{` ${p.specs}`}</span> : null}
                  </td>
                  <td dir="ltr" className="mono">
                    {p.imei}
                  </td>
                  <td>{p.condition === 'used' ? 'مستعمل' : 'جديد'}</td>
                  <td className="num">{format_money(p.cost)}</td>
                  <td className="num">
                    <bdi dir="ltr">{`${format_number(p.price_min)} – ${format_number(p.price_max)}`}</bdi>
                  </td>
                </tr>
              ))}
              <tr className="total">
                <td colSpan={3}>المجموع</td>
                <td className="num">{format_money(sum(phones, 'cost'))}</td>
                <td />
              </tr>
            </tbody>
          </table>
        </div>
      )}
    </Card>
  );
}

export function ReportTables({ debts, items, phones }) {
  return (
    <>
      <DebtsTable debts={Array.isArray(debts) ? debts : []} />
      <ItemsTable items={Array.isArray(items) ? items : []} />
      <PhonesTable phones={Array.isArray(phones) ? phones : []} />
    </>
  );
}
