// The customers list: searched by name or phone, at most 200 rows by name.
import { useState } from 'react';
import { EmptyNote, LoadingNote } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { use_debounced } from '../../lib/use-debounced.js';
import { go_to } from '../frame/route.js';
import { CustomerForm } from './customer-form.jsx';

export function CustomersScreen() {
  const [search, set_search] = useState('');
  const [adding, set_adding] = useState(false);
  const q = use_debounced(search, 250);
  const list = use_load(() => api_get(`/api/customers?q=${encodeURIComponent(q)}`), [q]);
  const rows = Array.isArray(list.data) ? list.data : null;

  return (
    <PageFrame
      title="العملاء"
      actions={
        <button type="button" className="primary" onClick={() => set_adding(true)}>
          + عميل جديد
        </button>
      }
    >
      <div className="toolbar list-toolbar">
        <input
          type="search"
          className="search"
          placeholder="ابحث بالاسم أو الهاتف…"
          aria-label="بحث"
          autoFocus
          value={search}
          onChange={(e) => set_search(e.target.value)}
        />
      </div>
      <div className="card">
        {!rows ? (
          <LoadingNote error={list.error} />
        ) : rows.length === 0 ? (
          <EmptyNote text="لا يوجد عملاء مطابقون" />
        ) : (
          <div className="table-wrap">
            <table className="list">
              <thead>
                <tr>
                  <th>الاسم</th>
                  <th>الهاتف</th>
                  <th>عدد الديون</th>
                  <th>ملاحظات</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((c) => (
                  <tr key={c.id} className="clickable" onClick={() => go_to(`customers/${c.id}`)}>
                    <td>{c.name}</td>
                    <td dir="ltr">{c.phone}</td>
                    <td className="num">{c.debts}</td>
                    <td className="muted">{c.notes}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </div>
      {adding ? <CustomerForm onClose={() => set_adding(false)} /> : null}
    </PageFrame>
  );
}
