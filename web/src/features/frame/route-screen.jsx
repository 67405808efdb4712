// The screen of the route's first segment. Screens still to be built show
// their page frame under their navigation label.
import { PageFrame } from '../../components/page-frame.jsx';
import { CustomersRoute } from '../customers/customers-route.jsx';
import { DebtsRoute } from '../debts/debts-route.jsx';
import { HomeScreen } from '../home/home-screen.jsx';
import { SalesScreen } from '../sales/sales-screen.jsx';
import { SettingsScreen } from '../settings/settings-screen.jsx';
import { StockScreen } from '../stock/stock-screen.jsx';
import { may_see_team, nav_entries } from './nav-entries.js';

function Pending({ name }) {
  return <PageFrame title={nav_entries.find((e) => e.key === name).label} />;
}

export function RouteScreen({ route, user }) {
  const [first, sub, arg] = route;
  switch (first) {
    case undefined:
      return <HomeScreen />;
    case 'debts':
      return <DebtsRoute sub={sub} arg={arg} />;
    case 'customers':
      return <CustomersRoute sub={sub} />;
    case 'cash':
    case 'close':
      return <Pending name={first} />;
    case 'sales':
      return <SalesScreen />;
    case 'stock':
      return <StockScreen key={route.join('/')} route={route} />;
    case 'report':
      return <Pending key={route.join('/')} name={first} />;
    case 'team':
      return may_see_team(user) ? <Pending name="team" /> : <HomeScreen />;
    case 'settings':
      return <SettingsScreen />;
    default:
      return null;
  }
}
