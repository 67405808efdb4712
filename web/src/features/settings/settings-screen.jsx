// The settings screen: the cards a shop needs besides its daily work.
import { Card } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { desktop_mode } from '../../lib/bridge.js';
import { MyAccountCard } from '../account/my-account-card.jsx';
import { ServerAddressForm } from './server-address-form.jsx';

export function SettingsScreen() {
  return (
    <PageFrame title="الإعدادات">
      <MyAccountCard />
      {desktop_mode ? (
        <Card title="عنوان الخادم">
          <ServerAddressForm />
        </Card>
      ) : null}
    </PageFrame>
  );
}
