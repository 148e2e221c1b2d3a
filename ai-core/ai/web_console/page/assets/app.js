function bootAdminApp() {}
bootAdminApp();
