// "الفريق": the shop's people and the sign-in accounts.
import { PageFrame } from '../../components/page-frame.jsx';
import { user_can } from '../../lib/perms.js';
import { use_session } from '../../lib/session.js';
import { AccountsCard } from './accounts-card.jsx';
import { PeopleCard } from './people-card.jsx';
import './team.css';

export function TeamScreen() {
  const { user } = use_session();
  return (
    <PageFrame title="الفريق">
      <div className="grid-2">
        <PeopleCard />
        {user_can(user, 'users.manage') ? <AccountsCard /> : null}
      </div>
    </PageFrame>
  );
}
