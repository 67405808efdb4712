// The screen of the route's first segment.
import { CashScreen } from '../cash/cash-screen.jsx';
import { DayCloseScreen } from '../close/day-close-screen.jsx';
import { CustomersRoute } from '../customers/customers-route.jsx';
import { DebtsRoute } from '../debts/debts-route.jsx';
import { HomeScreen } from '../home/home-screen.jsx';
import { FullReport } from '../report/full-report.jsx';
import { SalesScreen } from '../sales/sales-screen.jsx';
import { SettingsScreen } from '../settings/settings-screen.jsx';
import { StockScreen } from '../stock/stock-screen.jsx';
import { TeamScreen } from '../team/team-screen.jsx';
import { may_see_team } from './nav-entries.js';

export function RouteScreen({ route, user }) {
  const [first, sub, arg] = route;
  switch (first) {
    case undefined:
      return <HomeScreen />;
    case 'debts':
      return <DebtsRoute sub={sub} arg={arg} />;
    case 'customers':
      return <CustomersRoute sub={sub} />;
    case 'sales':
      return <SalesScreen />;
    case 'cash':
      return <CashScreen />;
    case 'close':
      return <DayCloseScreen />;
    case 'stock':
      return <StockScreen key={route.join('/')} route={route} />;
    case 'report':
      return <FullReport key={route.join('/')} save={route[1] === 'save'} />;
    case 'team':
      return may_see_team(user) ? <TeamScreen /> : <HomeScreen />;
    case 'settings':
      return <SettingsScreen />;
    default:
      return null;
  }
}
