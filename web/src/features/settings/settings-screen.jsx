// The settings screen: the cards a shop needs besides its daily work, each
// shown to the users who may use it.
import { Card } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { desktop_mode } from '../../lib/bridge.js';
import { user_can } from '../../lib/perms.js';
import { use_session } from '../../lib/session.js';
import { MyAccountCard } from '../account/my-account-card.jsx';
import { AuditLogCard } from './audit-log-card.jsx';
import { BackupsCard } from './backups-card.jsx';
import { ClockConfirmCard } from './clock-confirm-card.jsx';
import { ServerAddressForm } from './server-address-form.jsx';
import { ShopCard } from './shop-card.jsx';
import { SystemStatusCard } from './system-status-card.jsx';
import './settings.css';

export function SettingsScreen() {
  const { user } = use_session();
  const can = (perm) => user_can(user, perm);
  return (
    <PageFrame title="الإعدادات">
      <div className="grid-2 settings-grid">
        <MyAccountCard />
        {can('system') ? <ShopCard /> : null}
        {can('people.manage') || can('users.manage') ? (
          <Card title="الفريق">
            <p>الأشخاص وحسابات الدخول في صفحة «الفريق».</p>
            <a className="button ghost" href="#/team">
              فتح الفريق
            </a>
          </Card>
        ) : null}
        {can('system') ? <SystemStatusCard /> : null}
        {can('backups') ? <BackupsCard /> : null}
        {can('system') ? <ClockConfirmCard /> : null}
        {desktop_mode ? (
          <Card title="عنوان الخادم">
            <ServerAddressForm />
          </Card>
        ) : null}
      </div>
      {can('audit.view') ? <AuditLogCard /> : null}
    </PageFrame>
  );
}
