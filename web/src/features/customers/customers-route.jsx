// "#/customers" and "#/customers/{id}".
import { CustomerPage } from './customer-page.jsx';
import { CustomersScreen } from './customers-screen.jsx';

export function CustomersRoute({ sub }) {
  if (/^\d+$/.test(sub ?? '')) return <CustomerPage key={sub} id={sub} />;
  return <CustomersScreen />;
}
