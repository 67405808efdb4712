// The credit part of a sale: its start values, the fields it adds to the
// invoice body, the plan it previews and the one check before sending.
import { next_month_text } from '../../lib/plan.js';

export function credit_defaults() {
  return {
    customer: null,
    newCustomer: null,
    target: 'new',
    down_payment: '',
    paid_now: '',
    plan: 'installments',
    monthly: '',
    first: next_month_text(),
    alert_day: 25,
    due_day: 27,
    due_date: '',
    search: '',
  };
}

export const CREDIT_DEFAULTS = credit_defaults();

const as_number = (value) => (value === '' || value === null || value === undefined ? 0 : Number(value));

export function adds_to_debt(credit) {
  return credit.target !== 'new' && credit.target !== 'pending';
}

function first_parts(first) {
  const [year, month] = String(first ?? '').split('-').map(Number);
  return { first_year: year || 0, first_month: month || 0 };
}

export function sale_plan_terms(credit) {
  if (credit.plan === 'open') return { plan: 'open', due_date: credit.due_date || null };
  return {
    plan: 'installments',
    monthly: as_number(credit.monthly),
    alert_day: credit.alert_day,
    due_day: credit.due_day,
    ...first_parts(credit.first),
  };
}

export function sale_preview_plan(credit, total) {
  if (credit.plan !== 'installments' || !total || !as_number(credit.monthly)) return null;
  return {
    total,
    down_payment: as_number(credit.down_payment),
    monthly: as_number(credit.monthly),
    alert_day: credit.alert_day,
    due_day: credit.due_day,
    ...first_parts(credit.first),
  };
}

// The credit fields of the invoice body; `seller` is the sale's seller,
// who becomes the new debt's giver.
export function credit_fields(credit, seller) {
  const new_debt = credit.target === 'new';
  return {
    customer_id: credit.customer ? credit.customer.id : null,
    new_customer: credit.customer ? null : { name: credit.newCustomer?.name ?? '', phone: credit.newCustomer?.phone ?? '' },
    add_to_debt_id: new_debt || credit.target === 'pending' ? null : Number(credit.target),
    new_debt: new_debt
      ? { down_payment: as_number(credit.down_payment), giver_id: seller ? Number(seller) : null, ...sale_plan_terms(credit) }
      : null,
    paid_now: new_debt ? 0 : as_number(credit.paid_now),
  };
}

export function credit_check(credit) {
  if (!credit.customer && !String(credit.newCustomer?.name ?? '').trim()) return 'اختر الزبون للبيع بالآجل';
  return null;
}

export function open_debts(page) {
  return (page?.debts || []).filter((d) => d.status !== 'settled' && d.status !== 'cancelled');
}
