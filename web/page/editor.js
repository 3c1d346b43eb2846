// The script box's editor: CodeMirror with line numbers, long lines
// wrapped (a phone shows the examples' comments whole), the highlighting of
// vandrel-run's call language, Tab to indent (Escape then Tab moves on) and
// Ctrl/Cmd+Enter to run. Bundled with CodeMirror into the page at build
// time (make web); the page uses it as window.vandrelEditor.
//
// The editor lives in a shadow root: CodeMirror then puts its styles in a
// constructed style sheet, which the page's Content-Security-Policy does not
// govern, where in the document it would need a <style> element that
// style-src 'self' refuses.
import { basicSetup } from 'codemirror';
import { EditorView, keymap } from '@codemirror/view';
import { EditorState, Prec } from '@codemirror/state';
import { indentWithTab } from '@codemirror/commands';
import { StreamLanguage, syntaxHighlighting } from '@codemirror/language';
import { tagHighlighter, tags } from '@lezer/highlight';

// The module's functions, read from the contract's list when the page is
// built, and vandrel-run's own two.
const functionNames = new Set([...VANDREL_FUNCTIONS.split(' '), 'errorName', 'errorDescription']);
const statements = new Set(['print', 'wait', 'idle', 'sleep', 'help', 'quit', 'exit']);
const keptNames = new Set(['here', 'scratch', 'scratchUrl']);

const namePattern = /^[A-Za-z_][A-Za-z0-9_]*/;

// The rest of a text after its opening quote; a backslash takes the next
// character with it, so \" does not end the text.
function restOfText(stream) {
  let escaped = false;
  for (let c = stream.next(); c !== undefined; c = stream.next()) {
    if (c === '"' && !escaped) return 'string';
    escaped = !escaped && c === '\\';
  }
  return 'string invalid';  // no closing quote on the line
}

function nameToken(stream) {
  const word = stream.current();
  const first = stream.string.slice(0, stream.start).trim() === '';
  if (first && statements.has(word)) return 'keyword';
  if (functionNames.has(word)) return 'variableName.function';
  if (word === 'VOID' || word === 'void') return 'null';
  if (keptNames.has(word)) return 'variableName.special';
  return 'variableName';
}

// The tokens as vandrel-run's lexer reads them: "#" or ":" and a letter is
// a symbol, any other "#" starts a comment.
const callLanguage = StreamLanguage.define({
  name: 'vandrel-run',
  token(stream) {
    if (stream.eatSpace()) return null;
    const c = stream.peek();
    if ((c === '#' || c === ':') && stream.match(/^[#:][A-Za-z_][A-Za-z0-9_]*/)) return 'atom';
    if (c === '#') {
      stream.skipToEnd();
      return 'comment';
    }
    if (c === '"') {
      stream.next();
      return restOfText(stream);
    }
    if (stream.match(/^-?(0[xX][0-9A-Fa-f]+|[0-9]+)/)) return 'number';
    if (stream.match(namePattern)) return nameToken(stream);
    stream.next();
    if (c === '=' || c === '&') return 'operator';
    if ('()[]{}'.includes(c)) return 'bracket';
    if (c === ',' || c === ':') return 'punctuation';
    return 'invalid';
  },
  languageData: { commentTokens: { line: '#' } },
});

// Each kind of token gets a class of its own, named for what it is in the
// call language.
const tokenClasses = tagHighlighter([
  { tag: tags.keyword, class: 'tok-statement' },
  { tag: tags.function(tags.variableName), class: 'tok-function' },
  { tag: tags.special(tags.variableName), class: 'tok-kept' },
  { tag: tags.variableName, class: 'tok-name' },
  { tag: tags.string, class: 'tok-text' },
  { tag: tags.number, class: 'tok-integer' },
  { tag: tags.atom, class: 'tok-symbol' },
  { tag: tags.null, class: 'tok-void' },
  { tag: tags.comment, class: 'tok-comment' },
  { tag: tags.operator, class: 'tok-operator' },
  { tag: [tags.bracket, tags.punctuation], class: 'tok-punctuation' },
  { tag: tags.invalid, class: 'tok-invalid' },
]);

// Colours from the page's custom properties, which reach into the shadow
// root, so the editor follows the page's light and dark schemes.
const pageTheme = EditorView.theme({
  '&': {
    color: 'var(--text)', backgroundColor: 'var(--panel)', border: '1px solid var(--line)', borderRadius: '6px',
    fontSize: '14px', height: '22rem', resize: 'vertical', overflow: 'hidden',
  },
  '&.cm-focused': { outline: '2px solid var(--accent)', outlineOffset: '1px' },
  '.cm-scroller': { fontFamily: 'ui-monospace, monospace', lineHeight: '1.45', overflow: 'auto' },
  '.cm-content': { caretColor: 'var(--text)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--text)' },
  '.cm-gutters': { backgroundColor: 'var(--panel)', color: 'var(--muted)', borderRight: '1px solid var(--line)' },
  '.cm-activeLine, .cm-activeLineGutter': { backgroundColor: 'var(--code-active-line)' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground': {
    backgroundColor: 'var(--code-selection)',
  },
  '.tok-statement': { color: 'var(--code-statement)', fontWeight: '600' },
  '.tok-function': { color: 'var(--code-function)' },
  '.tok-kept': { color: 'var(--code-kept)' },
  '.tok-text': { color: 'var(--code-text)' },
  '.tok-integer, .tok-symbol, .tok-void': { color: 'var(--code-literal)' },
  '.tok-comment': { color: 'var(--code-comment)', fontStyle: 'italic' },
  '.tok-operator': { color: 'var(--code-statement)' },
  '.tok-invalid': { color: 'var(--code-invalid)', textDecoration: 'underline wavy' },
});

// Replaces the textarea with the editor, its text and its name kept, and
// the caret and the focus of a person already typing in it; calls onChange
// after each change of the text and onRun for Ctrl/Cmd+Enter. Answers
// {host, view, text(), setText(text), focus()}.
function replaceTextarea(textarea, { onChange, onRun }) {
  const typing = document.activeElement === textarea;
  const host = document.createElement('div');
  host.id = textarea.id;
  host.className = 'script-editor';
  const root = host.attachShadow({ mode: 'open' });
  const state = EditorState.create({
    doc: textarea.value,
    selection: { anchor: textarea.selectionStart, head: textarea.selectionEnd },
    extensions: [
      basicSetup,
      Prec.highest(keymap.of([{ key: 'Mod-Enter', run: () => { onRun(); return true; } }])),
      keymap.of([indentWithTab]),
      callLanguage,
      syntaxHighlighting(tokenClasses),
      pageTheme,
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({ 'aria-label': textarea.getAttribute('aria-label') || 'Script' }),
      EditorView.updateListener.of((update) => { if (update.docChanged) onChange(); }),
    ],
  });
  const view = new EditorView({ state, parent: root, root });
  textarea.replaceWith(host);
  if (typing) view.focus();
  return {
    host,
    view,
    text: () => view.state.doc.toString(),
    setText(text) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
    },
    focus: () => view.focus(),
  };
}

window.vandrelEditor = { replaceTextarea };
document.dispatchEvent(new Event('vandrel-editor-loaded'));
