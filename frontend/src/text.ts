// Texts assembled from a message of the back end and words of the front end's own.

// A final full stop, question mark, exclamation mark or ellipsis, perhaps inside closing quotes
// or brackets.
const sentenceEnd = /[.!?…]["'”’)\]]*$/u;

/**
 * The message followed by one more sentence. A message that does not end its own sentence
 * ("Timed out waiting for the iPhone") gets a full stop first; an empty one gives the sentence.
 */
export function appendSentence(message: string, sentence: string): string {
  const text = message.trim();
  if (text === '') return sentence;
  return `${text}${sentenceEnd.test(text) ? '' : '.'} ${sentence}`;
}
