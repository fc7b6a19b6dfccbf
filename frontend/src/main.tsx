// The entry of the front end: learns the platform first, then renders the root. Nothing is drawn
// before the platform is known.
import './styles.css';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { loadPlatform } from './platform';

void loadPlatform().then(() => {
  const root = document.getElementById('root');
  if (root) createRoot(root).render(<App />);
});
