// The side bar: shop, connection, quick search, navigation and the user's
// own controls.
import { Fragment } from 'react';
import { nav_entries } from './nav-entries.js';
import { QuickSearch } from './quick-search.jsx';

// Each shortcut stays whole with the separator after it, so a wrapped line
// never starts with a "·".
const kShortcuts = ['F1 بيع', 'F2 الديون', 'F3 دين جديد', 'F4 العملاء', 'Ctrl+K بحث'];

export function Sidebar({ user, shopName, offline, route, lateDebts, fontSize, onFontSize, onSignOut }) {
  const current = route[0] ?? '';
  return (
    <aside className="sidebar">
      <strong className="side-shop">{shopName}</strong>
      {offline ? <span className="pill pill-bad">غير متصل</span> : <span className="pill pill-good">متصل</span>}
      <QuickSearch />
      {/* The search stays outside the scrolling part, so its list may reach
          over the page instead of being cut at the side bar's edge. */}
      <div className="side-scroll">
        <nav className="side-nav" aria-label="التنقل">
          {nav_entries
            .filter((entry) => !entry.shown || entry.shown(user))
            .map(({ key, label, icon: Icon }) => (
              <a key={key || 'home'} href={`#/${key}`} aria-current={current === key ? 'page' : undefined}>
                <Icon size={20} strokeWidth={1.75} aria-hidden="true" />
                <span>{label}</span>
                {key === 'debts' && lateDebts > 0 ? (
                  <span className="nav-badge" title="ديون متأخرة">
                    {lateDebts}
                  </span>
                ) : null}
              </a>
            ))}
        </nav>
        <div className="side-foot">
          <div>
            {user.display_name} <span className="side-role">({user.role_label || user.role})</span>
          </div>
          <button type="button" className="ghost small" onClick={onSignOut}>
            خروج
          </button>
          <div className="font-size" role="group" aria-label="حجم الخط">
            <button type="button" className="ghost small" dir="ltr" aria-label="تصغير الخط" onClick={() => onFontSize(fontSize - 1)}>
              A−
            </button>
            <button type="button" className="ghost small" dir="ltr" aria-label="تكبير الخط" onClick={() => onFontSize(fontSize + 1)}>
              A+
            </button>
          </div>
          <div className="shortcuts">
            {kShortcuts.map((text, i) =>
              i < kShortcuts.length - 1 ? (
                <Fragment key={text}>
                  <span>{`${text} ·`}</span>{' '}
                </Fragment>
              ) : (
                <span key={text}>{text}</span>
              ),
            )}
          </div>
        </div>
      </div>
    </aside>
  );
}
