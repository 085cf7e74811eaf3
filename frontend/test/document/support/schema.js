// The document JSON schema compiled once for the tests.
import { readFileSync } from 'node:fs';
import Ajv from 'ajv';

export const documentSchema = JSON.parse(
  readFileSync(new URL('../../../src/document/document.schema.json', import.meta.url), 'utf8'),
);

export const validateDocument = new Ajv({ allErrors: true, strict: false }).compile(documentSchema);

/** The first few schema errors of a document as text, or '' when it is valid. */
export function schemaErrors(doc) {
  if (validateDocument(JSON.parse(JSON.stringify(doc)))) return '';
  return JSON.stringify(validateDocument.errors.slice(0, 5));
}
