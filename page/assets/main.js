// The page's entry point.
import { startApp } from './app.js';

startApp();
