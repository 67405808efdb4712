// The phones, one per IMEI: in-stock figures, search, status and the table.
import { useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Card, EmptyNote, LoadingNote, Stat } from '../../components/notes.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { date_part, format_money, format_number } from '../../lib/format.js';
import { user_can } from '../../lib/perms.js';
import { use_session } from '../../lib/session.js';
import { EditPhoneForm } from './edit-phone-form.jsx';
import { NewPhoneForm } from './new-phone-form.jsx';
import { in_stock_totals } from './stock-totals.js';

const kStatuses = [
  { value: 'in_stock', label: 'في المخزن' },
  { value: 'sold', label: 'مباع' },
  { value: 'all', label: 'الكل' },
];

function PhoneRow({ phone, manage, onEdit }) {
  const sold = phone.status === 'sold';
  return (
    <tr className={sold ? 'voided' : undefined}>
      <td>
        <div>{`${phone.brand} ${phone.model}`}</div>
        {phone.specs ? <div className="muted small">{phone.specs}</div> : null}
      </td>
      <td>
        <bdi dir="ltr">{phone.imei}</bdi>
      </td>
      <td>{`${phone.condition === 'used' ? 'مستعمل' : 'جديد'}${sold ? ' · مباع' : ''}`}</td>
      <td className="num">{format_money(phone.cost)}</td>
      <td className="num">{`${format_number(phone.price_min)} – ${format_number(phone.price_max)}`}</td>
      <td>
        {phone.seller_name ? <div>{phone.seller_name}</div> : null}
        {phone.seller_phone ? (
          <div className="muted small">
            <bdi dir="ltr">{phone.seller_phone}</bdi>
          </div>
        ) : null}
      </td>
      <td className="row-actions">
        <span className="muted small" dir="ltr">
          {date_part(phone.created_at)}
        </span>
        {manage && !sold ? (
          <button type="button" className="small ghost" onClick={() => onEdit(phone)}>
            تعديل السعر
          </button>
        ) : null}
      </td>
    </tr>
  );
}

export function PhonesTab({ initialSearch }) {
  const { user } = use_session();
  const manage = user_can(user, 'stock.manage');
  const [status, set_status] = useState(initialSearch === null ? 'in_stock' : 'all');
  const [text, set_text] = useState(initialSearch ?? '');
  const [dialog, set_dialog] = useState(null);
  const list = use_load(
    () => api_get(`/api/phones?status=${status}&q=${encodeURIComponent(text)}`),
    [status, text],
  );
  const rows = list.data;
  const stock = in_stock_totals(rows);
  const close = () => set_dialog(null);

  return (
    <>
      {stock.count > 0 ? (
        <div className="stats">
          <Stat label="موبايلات في المخزن" value={format_number(stock.count)} />
          <Stat label="مجموع الشراء" value={format_money(stock.cost)} />
          <Stat label="مجموع البيع (أعلى سعر)" value={format_money(stock.price)} />
          <Stat label="الربح المتوقع" value={format_money(stock.profit)} tone="good" />
        </div>
      ) : null}
      <Card>
        <div className="toolbar">
          <input
            type="search"
            className="search"
            aria-label="ابحث بالـ IMEI أو الماركة أو الموديل"
            placeholder="ابحث بالـ IMEI أو الماركة أو الموديل…"
            value={text}
            onChange={(e) => set_text(e.target.value)}
          />
          <ChoiceChips value={status} onChange={set_status} options={kStatuses} />
          <button type="button" className="primary" onClick={() => set_dialog({ kind: 'new' })}>
            + موبايل
          </button>
        </div>
        {rows === undefined ? (
          <LoadingNote error={list.error} />
        ) : rows.length === 0 ? (
          <EmptyNote text="لا توجد موبايلات" />
        ) : (
          <div className="table-wrap">
            <table className="list phones-table">
              <thead>
                <tr>
                  <th>الموبايل</th>
                  <th>IMEI</th>
                  <th>الحالة</th>
                  <th>الكلفة</th>
                  <th>السعر</th>
                  <th>البائع (للمستعمل)</th>
                  <th aria-label="إجراءات" />
                </tr>
              </thead>
              <tbody>
                {rows.map((phone) => (
                  <PhoneRow key={phone.id} phone={phone} manage={manage} onEdit={(p) => set_dialog({ kind: 'edit', phone: p })} />
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Card>
      {dialog?.kind === 'new' ? <NewPhoneForm onClose={close} /> : null}
      {dialog?.kind === 'edit' ? <EditPhoneForm phone={dialog.phone} onClose={close} /> : null}
    </>
  );
}
