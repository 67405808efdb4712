// "#/debts", "#/debts/new", "#/debts/new/{customer id}" and "#/debts/{id}".
import { DebtPage } from './debt-page.jsx';
import { DebtsScreen } from './debts-screen.jsx';
import { NewDebtForm } from './new-debt-form.jsx';

const digits = /^\d+$/;

export function DebtsRoute({ sub, arg }) {
  if (sub === 'new') {
    const customer = digits.test(arg ?? '') ? arg : null;
    return <NewDebtForm key={customer ?? 'none'} customerId={customer} />;
  }
  if (digits.test(sub ?? '')) return <DebtPage key={sub} id={sub} />;
  return <DebtsScreen />;
}
