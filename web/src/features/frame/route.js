// Hash routes: "#/debts/new" is the route ["debts", "new"].
import { useEffect, useState } from 'react';

export function route_of(hash) {
  return hash.replace(/^#/, '').replace(/^\//, '').split('/').filter(Boolean);
}

export function use_route() {
  const [route, set_route] = useState(() => route_of(window.location.hash));
  useEffect(() => {
    const follow = () => set_route(route_of(window.location.hash));
    window.addEventListener('hashchange', follow);
    return () => window.removeEventListener('hashchange', follow);
  }, []);
  return route;
}

export function go_to(path) {
  window.location.hash = `#/${path}`;
}
