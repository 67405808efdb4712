// The goods of the shop: the items tab and the phones tab, chosen by the
// route; a quick-search link opens the phones tab on one IMEI.
import { PageFrame } from '../../components/page-frame.jsx';
import { ItemsTab } from './items-tab.jsx';
import { PhonesTab } from './phones-tab.jsx';

function initial_search(segment) {
  if (segment === undefined) return null;
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

export function StockScreen({ route }) {
  const phones = route[1] === 'phones';
  return (
    <PageFrame title="المخزون">
      <nav className="tabs" aria-label="المخزون">
        <a href="#/stock" className={phones ? 'tab' : 'tab tab-on'} aria-current={phones ? undefined : 'page'}>
          الإكسسوارات والعطور والساعات
        </a>
        <a href="#/stock/phones" className={phones ? 'tab tab-on' : 'tab'} aria-current={phones ? 'page' : undefined}>
          الموبايلات
        </a>
      </nav>
      {phones ? <PhonesTab initialSearch={initial_search(route[2])} /> : <ItemsTab />}
    </PageFrame>
  );
}
