// Small blocks every screen uses: cards, figure tiles, status badges, notes.
import { debt_status_labels } from '../lib/lists.js';

export function Card({ title, children, className }) {
  return (
    <div className={className ? `card ${className}` : 'card'}>
      {title ? <h3>{title}</h3> : null}
      {children}
    </div>
  );
}

export function Stat({ label, value, tone, onClick }) {
  const cls = tone ? `stat stat-${tone}` : 'stat';
  const body = (
    <>
      <span className="stat-label">{label}</span>
      <span className="stat-value">{value}</span>
    </>
  );
  if (onClick) {
    return (
      <button type="button" className={`${cls} stat-link`} onClick={onClick}>
        {body}
      </button>
    );
  }
  return <div className={cls}>{body}</div>;
}

export function StatusDot({ status }) {
  return <span className={`dot dot-${status}`} aria-hidden="true" />;
}

export function StatusBadge({ status }) {
  return (
    <span className={`badge badge-${status}`}>
      <StatusDot status={status} />
      {debt_status_labels[status] ?? status}
    </span>
  );
}

export function EmptyNote({ text }) {
  return <p className="empty">{text}</p>;
}

export function LoadingNote({ error }) {
  if (error) return <p className="form-error">{error}</p>;
  return <p className="empty">جارِ التحميل…</p>;
}
