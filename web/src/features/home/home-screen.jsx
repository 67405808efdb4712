import { PageFrame } from '../../components/page-frame.jsx';

export function HomeScreen() {
  return <PageFrame title="الرئيسية" />;
}
