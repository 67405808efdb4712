// The first card of a new debt: an existing customer found by name or
// phone, or a new one typed in; with the picked customer's open debts.
import { Field, field_error } from '../../components/field.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { format_money } from '../../lib/format.js';
import { use_debounced } from '../../lib/use-debounced.js';

function PickedCustomer({ picked, openDebts, onDrop, onAddTo }) {
  const count = openDebts.length;
  return (
    <>
      <div className="picked">
        <strong>{picked.name}</strong>
        {picked.phone ? <span dir="ltr">{picked.phone}</span> : null}
        <button type="button" className="ghost small" onClick={onDrop}>
          تغيير
        </button>
      </div>
      {count > 0 ? (
        <div className="notice open-debts">
          <p>
            عليه {count === 1 ? 'دين مفتوح' : `${count} ديون مفتوحة`}. البضاعة الجديدة تُضاف عادةً على دينه، بنفس القسط:
          </p>
          {openDebts.map((d) => (
            <div key={d.id} className="open-debt">
              <span>
                {d.kind}
                {d.description ? ` — ${d.description}` : ''} · الباقي {format_money(d.remaining)}
              </span>
              <button type="button" className="primary small" onClick={() => onAddTo(d)}>
                أضف على هذا الدين
              </button>
            </div>
          ))}
        </div>
      ) : null}
    </>
  );
}

function CustomerSearch({ search, onSearch, onPick, onNew, error }) {
  const q = use_debounced(search, 250);
  const found = use_load(() => (q.trim() ? api_get(`/api/customers?q=${encodeURIComponent(q)}`) : Promise.resolve([])), [q]);
  return (
    <>
      <Field label="ابحث عن العميل" error={field_error(error, 'اختر العميل', 'العميل غير موجود')}>
        <input
          name="customer_search"
          placeholder="الاسم أو الهاتف"
          autoFocus
          autoComplete="off"
          value={search}
          onChange={(e) => onSearch(e.target.value)}
        />
      </Field>
      {Array.isArray(found.data) && found.data.length ? (
        <div className="pick-list">
          {found.data.map((c) => (
            <button key={c.id} type="button" className="pick" onClick={() => onPick(c)}>
              <span>{c.name}</span>
              {c.phone ? (
                <span className="muted" dir="ltr">
                  {c.phone}
                </span>
              ) : null}
            </button>
          ))}
        </div>
      ) : null}
      <button type="button" className="ghost" onClick={onNew}>
        + عميل جديد
      </button>
    </>
  );
}

export function CustomerCard({ state, error }) {
  const { picked, set_picked, open_debts, new_customer, set_new_customer, search, set_search, on_add_to } = state;
  if (picked) {
    return <PickedCustomer picked={picked} openDebts={open_debts} onDrop={() => set_picked(null)} onAddTo={on_add_to} />;
  }
  if (new_customer) {
    return (
      <>
        <Field label="اسم العميل الجديد" error={field_error(error, 'اسم العميل')}>
          <input
            name="customer_name"
            autoFocus
            value={new_customer.name}
            onChange={(e) => set_new_customer({ ...new_customer, name: e.target.value })}
          />
        </Field>
        <Field label="رقم الهاتف">
          <input
            name="customer_phone"
            dir="ltr"
            type="tel"
            inputMode="tel"
            value={new_customer.phone}
            onChange={(e) => set_new_customer({ ...new_customer, phone: e.target.value })}
          />
        </Field>
        <button type="button" className="ghost" onClick={() => set_new_customer(null)}>
          اختيار عميل موجود بدلًا من ذلك
        </button>
      </>
    );
  }
  return (
    <CustomerSearch
      search={search}
      onSearch={set_search}
      onPick={set_picked}
      onNew={() => set_new_customer({ name: search, phone: '' })}
      error={error}
    />
  );
}
